// Wald's sequential probability ratio test and the Bayesian sequential test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/parser.hpp"
#include "noise/noise_checks.hpp"
#include "stats/bayes_test.hpp"
#include "stats/beta_function.hpp"
#include "stats/sprt.hpp"

namespace tolvar {
namespace {

// Non-finite settings go through the same checks as finite ones, and the expected messages pin how
// they are printed: "NaN", "inf" and "-inf".
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// value() on a failed parse throws, so a formula the parser refuses ends the test instead of
// reaching the code under test.
Formula parse(const char* text) { return parse_formula(text).value(); }

// Holds one time point at time 0 with x = 1 and is built only once; the static keeps the returned
// reference valid. Without noise every sample sees x = 1, so x > 0 always holds and x > 5 never
// does.
const Trace& one_sample() {
  static const Trace trace = build_trace({0}, {{"x", {1}}}).value();
  return trace;
}

// Each config breaks at least one rule, and only the first broken rule in the order p0, p1, p0 <
// p1, alpha, beta, max_samples is reported. For example, {0.5, 0.4, 7} also has an alpha of 7, but
// only the p0 < p1 rule is named.
TEST(Sprt, SettingsAreCheckedInOrder) {
  const struct {
    SprtConfig config;
    const char* message;
  } cases[] = {
      {{0, 0.9}, "p0 must be in (0, 1), got 0"},
      {{kNaN, 0.9}, "p0 must be in (0, 1), got NaN"},
      {{0.1, 1}, "p1 must be in (0, 1), got 1"},
      {{0.5, 0.5}, "p0 (0.5) must be below p1 (0.5)"},
      {{0.5, 0.4, 7}, "p0 (0.5) must be below p1 (0.4)"},
      {{0.1, 0.9, 1}, "alpha must be in (0, 1), got 1"},
      {{0.1, 0.9, 0.05, -kInf}, "beta must be in (0, 1), got -inf"},
      {{0.1, 0.9, 0.05, 0.05, 0}, "max_samples must be positive"},
  };
  // The formula has no P, yet each case must fail on its configuration, so the settings are
  // checked before the formula.
  for (const auto& c : cases) {
    // Before the formula is looked at: this one has no P.
    const auto outcome = sprt_check(*parse("x > 0"), one_sample(), {}, c.config);
    ASSERT_FALSE(outcome.has_value()) << c.message;
    EXPECT_EQ(outcome.error().message(), std::string("invalid SPRT configuration: ") + c.message);
  }
  // Five valid settings with no seed given come back with a seed of 42.
  EXPECT_EQ(validate_sprt_config(0.1, 0.9, 0.05, 0.05, 5).value().seed, 42u);
  // With valid settings, the errors move on to the formula (no P), the trace (empty) and the
  // variables (z is not in the trace).
  const SprtConfig good{0.1, 0.9};
  EXPECT_EQ(sprt_check(*parse("x > 0"), one_sample(), {}, good).error().kind(),
            ErrorKind::NotProbabilistic);
  EXPECT_EQ(sprt_check(*parse("P>=0.5(x > 0)"), Trace{}, {}, good).error().kind(),
            ErrorKind::EmptyTrace);
  EXPECT_EQ(sprt_check(*parse("P>=0.5(z > 0)"), one_sample(), {}, good).error().kind(),
            ErrorKind::UnknownVariable);
}

// Every sample agrees without noise: the sum moves by ln 9 a sample, past ln 19 after two.
TEST(Sprt, DecidesAfterTheFewestSamplesThatCrossABoundary) {
  const struct {
    const char* formula;
    std::uint64_t max_samples;
    SprtOutcome expected;
  } cases[] = {
      {"P>=0.9(x > 0)", 100000, {SprtVerdict::AcceptH1, 2, 0.0}},
      {"P<0.1(x > 0)", 100000, {SprtVerdict::AcceptH1, 2, 0.0}},  // P's bound plays no part
      {"P>=0.9(x > 5)", 100000, {SprtVerdict::AcceptH0, 2, 0.0}},
      {"P>=0.9(x > 0)", 1, {SprtVerdict::Inconclusive, 1, 2.197224577336219}},
  };
  // Each agreeing sample adds ln(0.9/0.1) = ln 9 ≈ 2.197, and each failing one adds ln(0.1/0.9) =
  // -ln 9. The bounds are ±ln(0.95/0.05) = ±ln 19 ≈ 2.944. One sample stays inside; two reach
  // ±4.394 and decide. With max_samples 1 the run stops inconclusive and reports the sum so far.
  for (const auto& c : cases) {
    // The fields are p0, p1, alpha, beta, max_samples and seed. With no noise registered the seed
    // cannot change any sample.
    const SprtConfig config{0.1, 0.9, 0.05, 0.05, c.max_samples, 7};
    const SprtOutcome outcome = sprt_check(*parse(c.formula), one_sample(), {}, config).value();
    EXPECT_EQ(outcome.verdict, c.expected.verdict) << c.formula;
    EXPECT_EQ(outcome.samples, c.expected.samples) << c.formula;
    EXPECT_EQ(outcome.log_likelihood, c.expected.log_likelihood) << c.formula;
  }
}

TEST(BayesTest, SettingsAreCheckedBeforeTheFormula) {
  const struct {
    BayesConfig config;
    const char* message;
  } cases[] = {
      {{0}, "threshold must be in (0, 1), got 0"},
      {{1}, "threshold must be in (0, 1), got 1"},
      {{kNaN}, "threshold must be in (0, 1), got NaN"},
      {{0.5, 1.0}, "bayes_factor must exceed 1, got 1"},
      {{0.5, kInf}, "bayes_factor must exceed 1, got inf"},
      {{0.5, kNaN}, "bayes_factor must exceed 1, got NaN"},
      {{0.5, 100, 0}, "max_samples must be positive"},
  };
  // The formula lacks P here too, so a configuration error has to be found before the formula is
  // inspected.
  for (const auto& c : cases) {
    const auto outcome = bayesian_sequential_test(*parse("x > 0"), one_sample(), {}, c.config);
    ASSERT_FALSE(outcome.has_value()) << c.message;
    EXPECT_EQ(outcome.error().message(),
              std::string("invalid Bayesian SMC configuration: ") + c.message);
  }
  // Once threshold 0.5 passes, the formula and the trace are checked: no P, then an empty trace.
  const BayesConfig good{0.5};
  EXPECT_EQ(bayesian_sequential_test(*parse("x > 0"), one_sample(), {}, good).error().kind(),
            ErrorKind::NotProbabilistic);
  EXPECT_EQ(bayesian_sequential_test(*parse("P>=0.5(x > 0)"), Trace{}, {}, good).error().kind(),
            ErrorKind::EmptyTrace);
}

// With every sample agreeing, F after n samples is 0.5^(n + 1) (or 1 minus it): the factor of
// 100 is reached after 6 samples.
TEST(BayesTest, DecidesWhenTheBayesFactorIsReached) {
  const struct {
    const char* formula;
    std::uint64_t max_samples;
    BayesOutcome expected;
  } cases[] = {
      {"P>=0.9(x > 0)", 100000, {BayesVerdict::Holds, 6, 127.0 / 128}},
      {"P<0.1(x > 0)", 100000, {BayesVerdict::Holds, 6, 127.0 / 128}},  // P's bound plays no part
      {"P>=0.9(x > 5)", 100000, {BayesVerdict::Fails, 6, 1.0 / 128}},
      {"P>=0.9(x > 0)", 1, {BayesVerdict::Inconclusive, 1, 0.75}},
  };
  // With a uniform prior, n agreeing samples give a posterior of 1 - 0.5^(n+1) for p > 0.5, and
  // the prior odds at 0.5 are 1. At n = 5 the posterior odds are 63, below 100. At n = 6 they are
  // 127, so the test stops with 127/128. After one sample the posterior is 0.75.
  for (const auto& c : cases) {
    // The fields are threshold, bayes_factor, max_samples and seed.
    const BayesConfig config{0.5, 100, c.max_samples, 42};
    const BayesOutcome outcome =
        bayesian_sequential_test(*parse(c.formula), one_sample(), {}, config).value();
    EXPECT_EQ(outcome.verdict, c.expected.verdict) << c.formula;
    EXPECT_EQ(outcome.samples, c.expected.samples) << c.formula;
    EXPECT_DOUBLE_EQ(outcome.posterior, c.expected.posterior) << c.formula;
  }
}

// Both tests see the successes of the fixed-sample loop: sample j draws from seed + j.
TEST(BayesTest, SamplesAreThoseOfTheFixedSampleLoop) {
  // Additive Gaussian noise with mean -1 moves x = 1 to a mean of 0, so x > 0 behaves like a fair
  // coin. A factor of 1e6 keeps the run going up to the 30-sample cap; the assert confirms that it
  // does.
  LiftingRegistry registry;
  register_noise(registry, "x", make_gaussian(-1, 1).value(), NoiseInteraction::Additive);
  const Formula formula = parse("P>=0.5(x > 0)");
  const BayesConfig config{0.5, 1e6, 30, 9};
  const BayesOutcome outcome =
      bayesian_sequential_test(*formula, one_sample(), registry, config).value();
  ASSERT_EQ(outcome.verdict, BayesVerdict::Inconclusive);
  // Sample j is recomputed by lifting the trace with seed 9 + j. The posterior must then equal 1 -
  // I_0.5(k + 1, 30 - k + 1) exactly, which ties both tests to the same sampling loop.
  std::uint64_t k = 0;
  for (std::uint64_t j = 0; j < 30; ++j)
    k += lift_with_seed(registry, one_sample(), 9 + j).value().signals.at("x")[0] > 0;
  EXPECT_EQ(outcome.posterior, 1 - regularized_incomplete_beta(k + 1.0, 30 - k + 1.0, 0.5));
}

}  // namespace
}  // namespace tolvar
