/*
 * Checks statistical model checking against a reference that computes each sample alone on the
 * calling thread. A shared fixture supplies a 50-point trace of x and y, with Gaussian noise added
 * to x and uniform noise scaling y, and a formula wrapped in P. The loops on the pool, smc_check
 * and smc_check_distribution must reproduce the reference exactly: the values, the success count,
 * the probability, the interval and the robustness summary. This holds for an ordinary seed and
 * for one whose per-sample seeds wrap. Further tests pin the order of input checks, NaN handling,
 * the comparison in P, the conservative interval and the refusal of oversized value buffers.
 */
#include "dispatch/smc_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "noise/noise_checks.hpp"
#include "stats/sample_loops.hpp"
#include "util/memory_budget.hpp"

namespace tolvar {
namespace {

// kInf is the expected starting min and max of a summary that saw no number, and kNaN serves as an
// invalid confidence.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls value() on the parse result, so it is only used on fixed formula texts that parse.
Formula parse(const char* text) { return parse_formula(text).value(); }

// x and y over 50 samples with noise on both; the formula holds on some realisations only.
struct Fixture {
  Trace trace;
  LiftingRegistry registry;
  // The inner formula is what each sample evaluates, and the 0.6 threshold only decides `holds`;
  // in the raw trace x and y are both 0 at time 0, so x > y needs noise to hold there.
  Formula formula = parse("P>=0.6(always[0, 3](x > y))");

  Fixture() {
    std::vector<double> times, x, y;
    // Times run from 0 to 24.5 in steps of 0.5, x follows sin(0.3 i) within [-1, 1], and y ramps
    // from 0 up to 0.2 * 49 / 50 = 0.196.
    for (int i = 0; i < 50; ++i) {
      times.push_back(i * 0.5);
      x.push_back(std::sin(i * 0.3));
      y.push_back(0.2 * i / 50);
    }
    // The signal names must match the names given to register_noise below, since noise is looked
    // up by signal.
    trace = build_trace(times, {{"x", x}, {"y", y}}).value();
    // Each realisation adds a draw from a Gaussian with mean 0 and standard deviation 0.3 to x.
    register_noise(registry, "x", make_gaussian(0, 0.3).value(), NoiseInteraction::Additive);
    // Each realisation multiplies y by a factor drawn from [0.9, 1.2].
    register_noise(registry, "y", make_uniform(0.9, 1.2).value(), NoiseInteraction::Multiplicative);
  }
};

// Sample i, computed alone on this thread: what every loop must agree with.
std::vector<double> one_by_one(const FormulaNode& phi, const Fixture& f, std::uint64_t seed,
                               std::uint64_t n) {
  std::vector<double> values;
  for (std::uint64_t i = 0; i < n; ++i) {
    // A fresh copy per sample, so no realisation can see changes left by an earlier one.
    Trace scratch = f.trace;
    // Sample i uses seed + i in unsigned arithmetic, so the sum wraps modulo 2^64 rather than
    // overflowing.
    values.push_back(lifted_robustness(phi, f.trace, f.registry, seed + i, scratch).value());
  }
  return values;
}

// The loops on the pool give the values and the count of samples computed one by one, seeds
// wrapping past 2^64 included.
TEST(SmcCheck, LoopsAgreeWithSamplesTakenOneByOne) {
  const Fixture f;
  // Robustness is taken on the child of P, not on the P node itself.
  const FormulaNode& phi = *f.formula->left;
  // The second seed is 2^64 - 101, so with 700 samples sample 101 gets seed 0 and samples 101 to
  // 699 use seeds 0 to 598.
  for (std::uint64_t seed : {std::uint64_t(42), ~std::uint64_t(0) - 100}) {
    const std::vector<double> expected = one_by_one(phi, f, seed, 700);
    std::uint64_t k = 0;
    // A success is robustness >= 0; a NaN compares false and so never counts.
    for (double v : expected) k += v >= 0;
    const SampleValues<double> values =
        sample_robustness_values(phi, f.trace, f.registry, seed, 700).value();
    // The comparison is exact and in order, so every value must come out bit-for-bit as in the
    // one-by-one loop and sit at its own index.
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), expected);
    EXPECT_EQ(count_successes(phi, f.trace, f.registry, seed, 700).value(), k);
    // These guard the fixture: a count of 0 or 700 would leave the interval and verdict checks
    // without a mixed result.
    ASSERT_GT(k, 0u);
    ASSERT_LT(k, 700u);

    // The fields are sample count, confidence, seed and interval method, in that order.
    const SmcConfig config{700, 0.9, seed, IntervalMethod::Jeffreys};
    const SmcResult result = smc_check(*f.formula, f.trace, f.registry, config).value();
    EXPECT_EQ(result.satisfactions, k);
    EXPECT_EQ(result.samples, 700u);
    // The probability is compared exactly with k / 700, so it must be computed as that one
    // division.
    EXPECT_EQ(result.probability, double(k) / 700);
    EXPECT_EQ(result.holds, result.probability >= 0.6);
    // The interval must equal binomial_interval for the configured method, count, sample total and
    // confidence.
    const ConfidenceInterval jeffreys = binomial_interval(IntervalMethod::Jeffreys, k, 700, 0.9);
    EXPECT_EQ(result.interval.lower, jeffreys.lower);
    EXPECT_EQ(result.interval.upper, jeffreys.upper);

    // Returns the verdict and a robustness summary together; the verdict must match smc_check for
    // the same configuration.
    const auto [same, distribution] =
        smc_check_distribution(*f.formula, f.trace, f.registry, config).value();
    EXPECT_EQ(same.satisfactions, k);
    // Exact equality of mean and variance requires the summary to see the same values in the same
    // order as the reference.
    const RobustnessDistribution summary = summarize_robustness(expected);
    EXPECT_EQ(distribution.mean, summary.mean);
    EXPECT_EQ(distribution.variance, summary.variance);
  }
}

// Each case fails several checks at once, and only the first failing check's message is expected.
// The order is the P wrapper, then a sample count of at least 1, then confidence strictly inside
// (0, 1), then a non-empty trace, then the variables. For example, the first case has no P, an
// empty trace, zero samples and NaN confidence, yet reports only the missing P. Both entry points
// must agree.
TEST(SmcCheck, ChecksComeInOrder) {
  const Fixture f;
  const Trace empty;
  const Formula no_p = parse("x > 0");
  const struct {
    const Formula& formula;
    const Trace& trace;
    std::uint64_t samples;
    double confidence;
    const char* message;
  } cases[] = {
      {no_p, empty, 0, kNaN,
       "statistical checking needs a formula wrapped in the probabilistic operator `P`"},
      {f.formula, empty, 0, kNaN,
       "invalid statistical model checking configuration: samples must be at least 1; a verdict "
       "from zero draws has no evidence behind it"},
      {f.formula, empty, 1, 1.0,
       "invalid statistical model checking configuration: confidence 1 must lie between 0 and 1, "
       "exclusive; for a 95% interval use 0.95"},
      {f.formula, f.trace, 1, 0.0,
       "invalid statistical model checking configuration: confidence 0 must lie between 0 and 1, "
       "exclusive; for a 95% interval use 0.95"},
      {f.formula, f.trace, 1, kNaN,
       "invalid statistical model checking configuration: confidence NaN must lie between 0 and "
       "1, exclusive; for a 95% interval use 0.95"},
      {f.formula, empty, 1, 0.95,
       "cannot evaluate robustness over an empty trace; add at least one timed sample first"},
      {parse("P>=0.5(z > 0)"), f.trace, 10, 0.95,
       "no value available for variable `z`; add a signal named `z` to the trace, or include it "
       "in the streaming update"},
  };
  for (const auto& c : cases) {
    // The seed and method are fixed here because every case is meant to fail before they matter.
    const SmcConfig config{c.samples, c.confidence, 42, IntervalMethod::Wilson};
    const auto check = smc_check(*c.formula, c.trace, f.registry, config);
    ASSERT_FALSE(check.has_value()) << c.message;
    EXPECT_EQ(check.error().message(), c.message);
    const auto distribution = smc_check_distribution(*c.formula, c.trace, f.registry, config);
    ASSERT_FALSE(distribution.has_value()) << c.message;
    EXPECT_EQ(distribution.error().message(), c.message);
  }
}

// Without noise every sample is the trace itself: all succeed or none does.
TEST(SmcCheck, EmptyRegistrySamplesTheTraceItself) {
  const Fixture f;
  const SmcConfig config{300, 0.95, 42, IntervalMethod::Wilson};
  // With an empty registry every sample is the raw trace; x stays within [-1, 1], so x > -2 holds
  // on all 300 samples and x > 2 on none.
  EXPECT_EQ(smc_check(*parse("P>=0.5(x > -2)"), f.trace, {}, config).value().satisfactions, 300u);
  EXPECT_EQ(smc_check(*parse("P>=0.5(x > 2)"), f.trace, {}, config).value().probability, 0.0);
}

TEST(SmcCheck, NaNRobustnessIsNoSuccess) {
  const Fixture f;
  const SmcConfig config{40, 0.95, 42, IntervalMethod::Wilson};
  const auto [result, distribution] =
      smc_check_distribution(*parse("P>=0.5(sqrt(-1 - abs(x)) > 0)"), f.trace, f.registry, config)
          .value();
  EXPECT_EQ(result.probability, 0.0);
  // NaN samples still count toward count, but they turn mean and variance into NaN and never
  // replace the starting min of +inf or max of -inf.
  EXPECT_EQ(distribution.count, 40u);
  EXPECT_TRUE(std::isnan(distribution.mean));
  EXPECT_TRUE(std::isnan(distribution.variance));
  EXPECT_EQ(distribution.min, kInf);
  EXPECT_EQ(distribution.max, -kInf);

  const double values[] = {1, kNaN, -3, 2};
  // When only some values are NaN, min and max skip them: -3 and 2 here.
  const RobustnessDistribution some_nan = summarize_robustness(values);
  EXPECT_EQ(some_nan.min, -3);
  EXPECT_EQ(some_nan.max, 2);
  const double plain[] = {1, -3, 2, 4};
  const RobustnessDistribution summary = summarize_robustness(plain);
  EXPECT_EQ(summary.mean, 1);
  // The mean is (1 - 3 + 2 + 4) / 4 = 1, and the squared deviations 0, 16, 1 and 9 are divided by
  // n = 4 rather than n - 1.
  EXPECT_EQ(summary.variance, (0 + 16 + 1 + 9) / 4.0);
}

// The threshold and comparison of P decide only `holds`; at p = 0.5 exactly, >= and > differ.
TEST(SmcCheck, ComparisonDecidesOnlyTheVerdict) {
  const Trace trace = build_trace({0}, {{"x", {0}}}).value();
  LiftingRegistry coin;
  // The single point x = 0 gets -1 or +1 added per sample, so x > 0 is a coin flip.
  register_noise(coin, "x", make_bootstrap({-1, 1}).value(), NoiseInteraction::Additive);
  // Two samples only, starting at seed 0; the loop below advances the seed until exactly one of
  // the two succeeds, which makes the probability exactly 0.5.
  SmcConfig config{2, 0.95, 0, IntervalMethod::Wilson};
  while (smc_check(*parse("P>=0.5(x > 0)"), trace, coin, config).value().satisfactions != 1)
    ++config.seed;
  const struct {
    const char* formula;
    bool holds;
  } cases[] = {{"P>=0.5(x > 0)", true}, {"P>0.5(x > 0)", false}, {"P<=0.5(x > 0)", true},
               {"P<0.5(x > 0)", false}, {"P>=0.4(x > 0)", true}, {"P<0.6(x > 0)", true}};
  for (const auto& c : cases) {
    const SmcResult result = smc_check(*parse(c.formula), trace, coin, config).value();
    // The estimate itself must not depend on the threshold or comparison in the formula.
    EXPECT_EQ(result.probability, 0.5) << c.formula;
    EXPECT_EQ(result.holds, c.holds) << c.formula;
  }
}

TEST(SmcCheck, ConservativeCheckUsesClopperPearson) {
  const Fixture f;
  // The config asks for Wilson, yet the conservative check must give the Clopper-Pearson interval
  // at the same confidence.
  const SmcConfig config{200, 0.99, 3, IntervalMethod::Wilson};
  const SmcResult plain = smc_check(*f.formula, f.trace, f.registry, config).value();
  const SmcResult conservative =
      smc_check_conservative(*f.formula, f.trace, f.registry, config).value();
  const ConfidenceInterval exact = clopper_pearson_bounds(plain.satisfactions, 200, 0.99);
  EXPECT_EQ(conservative.interval.lower, exact.lower);
  EXPECT_EQ(conservative.interval.upper, exact.upper);
  EXPECT_EQ(conservative.interval.level, 0.99);
  // Only the interval differs between the two checks; the count and the verdict stay the same.
  EXPECT_EQ(conservative.satisfactions, plain.satisfactions);
  EXPECT_EQ(conservative.holds, plain.holds);
}

// More samples than memory can hold fail with an allocation error, never an abort.
TEST(SmcCheck, TooManyValuesForMemoryThrow) {
  const Fixture f;
  // 2^62 samples at 8 bytes per double would need 2^65 bytes, so the value buffer has to be
  // refused with MemoryRefused rather than attempted.
  const SmcConfig config{std::uint64_t(1) << 62, 0.95, 42, IntervalMethod::Wilson};
  EXPECT_THROW((void)smc_check_distribution(*f.formula, f.trace, f.registry, config),
               MemoryRefused);
}

}  // namespace
}  // namespace tolvar
