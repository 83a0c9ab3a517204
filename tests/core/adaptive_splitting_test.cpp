#include "stats/adaptive_splitting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "noise/noise_checks.hpp"
#include "stats/safety_shape.hpp"
#include "stochastic/sim_model.hpp"

namespace tolvar {
namespace {

Formula parse(const std::string& text) { return parse_formula(text).value(); }

SimExpr op(SimExprKind kind, SimExpr a, SimExpr b) {
  return make_sim_arithmetic(kind, std::move(a), std::move(b)).value();
}
SimExpr c(double v) { return make_sim_const(v); }

StochasticSystem system_of(std::vector<std::string> names, std::uint64_t horizon,
                           std::vector<SimExpr> init, std::vector<SimExpr> advance,
                           std::vector<NoiseModel> noise = {}) {
  const SimModel model = make_sim_model(std::move(names), 1, horizon, std::move(init),
                                        std::move(advance), std::move(noise))
                             .value();
  return stochastic_system_from_model(model).value();
}

// A Gaussian random walk s with `steps` steps of standard deviation sigma, and r, the steps
// still to come.
StochasticSystem gaussian_walk(double sigma, std::uint64_t steps) {
  return system_of(
      {"s", "r"}, steps, {c(0), c(double(steps))},
      {op(SimExprKind::Add, make_sim_prev(0), op(SimExprKind::Mul, c(sigma), make_sim_noise(0))),
       op(SimExprKind::Sub, make_sim_prev(1), c(1))},
      {make_gaussian(0, 1).value()});
}

// Violated exactly when the walk ends at or above `level`. The body's score, -exp(y) with
// y = (level - s) / (the standard deviation still to come), orders states as the probability
// of ending above the level from there does, and stays below 0 until the last step.
std::string end_point_formula(double level, double sigma, const char* bound = "") {
  return fmt::format("P >= 0.5 (always{} (exp(({} - s) / sqrt(r * {} + 1e-300)) > 0))", bound,
                     level, sigma * sigma);
}

double upper_normal_tail(double k) { return 0.5 * std::erfc(k / std::sqrt(2.0)); }

TEST(SplittingChecks, OrderAndMessages) {
  const StochasticSystem walk = gaussian_walk(1, 4);
  auto message = [&](const std::string& formula, std::uint64_t particles) {
    const auto run = run_adaptive_splitting(*parse(formula), walk, {particles, 0.0, 42});
    return run ? std::string() : run.error().message();
  };
  const std::string shape =
      "invalid rare-event splitting configuration: the inner formula must be safety shaped, so "
      "its robustness can only fall as a trajectory grows and a violated prefix settles the run, "
      "but `{}` does not qualify; write a shape like `always[0, 10](x < 8)`, or score "
      "trajectories from `StochasticSystem::simulate` directly to estimate a liveness formula";
  const std::string particles =
      "invalid adaptive splitting configuration: particle count must be at least two, since a "
      "level branches a survivor";
  EXPECT_EQ(message("always (s < 1)", 8),
            "statistical checking needs a formula wrapped in the probabilistic operator `P`");
  const struct {
    const char* inner;
    const char* refused;
  } shapes[] = {
      {"eventually (s > 1)", "eventually"},
      {"s < 1 until s > 2", "until"},
      {"next (s > 1)", "next"},
      {"P >= 0.5 (s > 1)", "P"},
      {"not (always s < 1)", "not"},
      {"(always s < 1) -> s > 0", "implies"},
      {"always (s < 1 and eventually s > 0)", "eventually"},
      {"(next s > 0) and (eventually s > 0)", "next"},
      {"historically (s > 0) and (s > 1 since next s > 0)", "next"},
  };
  for (const auto& test : shapes) {
    const std::string formula = fmt::format("P >= 0.5 ({})", test.inner);
    EXPECT_EQ(message(formula, 1), fmt::format(fmt::runtime(shape), test.refused)) << formula;
  }
  for (std::uint64_t n : {0, 1}) EXPECT_EQ(message("P >= 0.5 (always s < 1)", n), particles);
  for (const char* accepted :
       {"always (s < 1)", "always[0, 2] (not s > 1 and (s > 0 -> s < 3))", "s < 1 or s > 2",
        "historically (s > 0) and (once s > 0) and (s > 0 since s > 1)", "not s > 1"})
    EXPECT_EQ(message(fmt::format("P >= 0.5 ({})", accepted), 8), "") << accepted;
}

TEST(SplittingChecks, ScoringMode) {
  const struct {
    const char* inner;
    bool per_state;
  } cases[] = {
      {"always (s < 1)", true},
      {"always[0, inf] (s < 1 and not r > 2)", true},
      {"always[0, 5] (s < 1)", false},
      {"always[1, inf] (s < 1)", false},
      {"always (historically s < 1)", false},
      {"s < 1", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(per_state_body(*parse(test.inner)) != nullptr, test.per_state) << test.inner;
}

TEST(Splitting, NoiseFreeSystemsAreSettledAtOnce) {
  const StochasticSystem counter =
      system_of({"x"}, 5, {c(0)}, {op(SimExprKind::Add, make_sim_prev(0), c(1))});
  const auto safe =
      run_adaptive_splitting(*parse("P >= 0.99 (always x < 10)"), counter, {16, 0.0, 42});
  ASSERT_TRUE(safe) << safe.error().message();
  EXPECT_EQ(safe->violation_probability, 0);
  EXPECT_EQ(safe->probability, 1);
  EXPECT_TRUE(safe->holds);
  EXPECT_EQ(safe->simulations, 16u * 5);
  const auto unsafe =
      run_adaptive_splitting(*parse("P >= 0.99 (always x < 3)"), counter, {16, 0.0, 42});
  ASSERT_TRUE(unsafe);
  EXPECT_EQ(unsafe->violation_probability, 1);
  EXPECT_EQ(unsafe->probability, 0);
  EXPECT_FALSE(unsafe->holds);
  EXPECT_EQ(unsafe->simulations, 16u * 3);  // each particle stops where it reaches the margin
  const auto at_once =
      run_adaptive_splitting(*parse("P >= 0.99 (always x < 10)"), counter, {16, -1e13, 42});
  ASSERT_TRUE(at_once);
  EXPECT_EQ(at_once->violation_probability, 1);
  EXPECT_EQ(at_once->simulations, 0u);
  // A NaN margin is never reached: every particle runs to the end, and none is above the level.
  const auto never =
      run_adaptive_splitting(*parse("P >= 0.99 (always x < 3)"), counter, {16, std::nan(""), 42});
  ASSERT_TRUE(never);
  EXPECT_EQ(never->violation_probability, 0);
  EXPECT_EQ(never->simulations, 16u * 5);
}

TEST(Splitting, HoldsComparesTheProbabilityWithTheBound) {
  const StochasticSystem counter = system_of({"x"}, 2, {c(0)}, {make_sim_prev(0)});
  const struct {
    const char* bound;
    bool holds_when_safe, holds_when_violated;
  } cases[] = {
      {">= 0.99", true, false}, {"> 1", false, false}, {"<= 0", false, true},
      {"< 0.5", false, true},   {">= 0", true, true},  {"<= 1", true, true},
  };
  for (const auto& test : cases) {
    for (const bool violated : {false, true}) {
      const std::string formula =
          fmt::format("P {} (always x < {})", test.bound, violated ? -1 : 1);
      const auto run = run_adaptive_splitting(*parse(formula), counter, {4, 0.0, 1});
      ASSERT_TRUE(run);
      EXPECT_EQ(run->holds, violated ? test.holds_when_violated : test.holds_when_safe) << formula;
    }
  }
}

TEST(Splitting, UnknownVariableIsNamedNotScoredAsNaN) {
  const StochasticSystem walk = gaussian_walk(1, 4);
  for (const char* formula : {"P >= 0.5 (always z < 1)", "P >= 0.5 (always[0, 2] s < z)"}) {
    const auto unknown = run_adaptive_splitting(*parse(formula), walk, {8, 0.0, 42});
    ASSERT_FALSE(unknown) << formula;
    EXPECT_EQ(unknown.error().kind(), ErrorKind::UnknownVariable) << formula;
    EXPECT_EQ(unknown.error().message(),
              "no value available for variable `z`; add a signal named `z` to the trace, or "
              "include it in the streaming update");
  }
}

TEST(Splitting, NonFiniteScoresNameTheParticleAndStep) {
  const StochasticSystem blowing_up =
      system_of({"x"}, 6, {c(1e100)}, {op(SimExprKind::Mul, make_sim_prev(0), c(1e100))});
  for (const char* formula : {"P >= 0.5 (always x > 0)", "P >= 0.5 (always[0, 9] x > 0)"}) {
    const auto overflow = run_adaptive_splitting(*parse(formula), blowing_up, {8, 1e300, 42});
    ASSERT_FALSE(overflow) << formula;
    EXPECT_EQ(overflow.error().message(),
              "adaptive splitting failed at particle 0, level 3: score is not finite");
  }
}

TEST(Splitting, SeededRunsRepeat) {
  const StochasticSystem walk = gaussian_walk(0.5, 8);
  const Formula formula = parse(end_point_formula(2.5, 0.5));
  auto run = [&](std::uint64_t seed) {
    return run_adaptive_splitting(*formula, walk, {64, 0.0, seed}).value();
  };
  const SplittingEstimate a = run(42), b = run(42), other = run(43);
  EXPECT_EQ(a.violation_probability, b.violation_probability);
  EXPECT_EQ(a.simulations, b.simulations);
  EXPECT_NE(a.violation_probability, other.violation_probability);
  // Scored state by state or over the prefix, the scores agree, and so do the runs.
  const auto prefix =
      run_adaptive_splitting(*parse(end_point_formula(2.5, 0.5, "[0, 100]")), walk, {64, 0.0, 42})
          .value();
  EXPECT_EQ(prefix.violation_probability, a.violation_probability);
  EXPECT_EQ(prefix.simulations, a.simulations);
}

// An event of probability 1e-19, far rarer than 28 levels per particle can reach: the budget of
// 28 resampled particles per particle ends the run, the estimate having shrunk by at least
// 1 - 1/N at each of them.
TEST(Splitting, ResampleBudgetEndsTheRun) {
  const double sigma = 1 / std::sqrt(32.0);
  const Formula formula = parse(end_point_formula(9.0, sigma));
  constexpr std::uint64_t n = 32;
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    const auto run = run_adaptive_splitting(*formula, gaussian_walk(sigma, 32), {n, 0.0, seed});
    ASSERT_TRUE(run);
    EXPECT_LE(run->violation_probability, std::pow(1 - 1.0 / n, 28 * n)) << seed;
    EXPECT_GT(run->violation_probability, 1e3 * upper_normal_tail(9.0)) << seed;
  }
}

TEST(Splitting, PopulationsBeyondMemoryFailAsAllocations) {
  const StochasticSystem walk = gaussian_walk(1, 1000);
  const Formula formula = parse("P >= 0.5 (always s < 1)");
  for (std::uint64_t particles : {~0ull, 1ull << 40, 1ull << 28})
    EXPECT_THROW((void)run_adaptive_splitting(*formula, walk, {particles, 0.0, 42}), std::bad_alloc)
        << particles;
}

// The end point of a Gaussian walk beyond a level, whose probability is a normal tail: over
// seeds the estimates average to it within their standard error, and the spread of their
// logarithms is that of ideal splitting, sqrt(-ln p / N), up to the overshoot of discrete steps
// (levels passed by a jump; a branch that never rises above the point it copied ties with its
// parent), which costs less the finer the steps.
TEST(Splitting, UnbiasedWithTheRelativeErrorOfTheTheory) {
#ifndef NDEBUG
  // 120 estimates take minutes unoptimised; the sanitizers see the same code in the tests above.
  GTEST_SKIP() << "the statistics of many runs need an optimised build";
#endif
  constexpr std::uint64_t kParticles = 100, kSteps = 32;
  constexpr int kSeeds = 40;
  const double sigma = 1 / std::sqrt(double(kSteps));  // the walk ends as a standard normal
  const StochasticSystem walk = gaussian_walk(sigma, kSteps);
  for (const double k : {3.09, 4.75, 6.0}) {  // p about 1e-3, 1e-6, 1e-9
    const double p = upper_normal_tail(k);
    const Formula formula = parse(end_point_formula(k, sigma));
    double sum = 0, squares = 0, log_sum = 0, log_squares = 0;
    for (int seed = 0; seed < kSeeds; ++seed) {
      const auto run = run_adaptive_splitting(*formula, walk, {kParticles, 0.0, 1000u + seed});
      ASSERT_TRUE(run) << run.error().message();
      const double ratio = run->violation_probability / p, log_ratio = std::log(ratio);
      sum += ratio, squares += ratio * ratio;
      log_sum += log_ratio, log_squares += log_ratio * log_ratio;
    }
    auto spread = [](double s, double s2) {
      return std::sqrt((s2 - s * s / kSeeds) / (kSeeds - 1));
    };
    const double mean = sum / kSeeds, standard_error = spread(sum, squares) / std::sqrt(kSeeds);
    EXPECT_LT(std::fabs(mean - 1), 3.5 * standard_error) << "p " << p << ": mean ratio " << mean;
    const double theory = std::sqrt(-std::log(p) / kParticles);
    const double log_spread = spread(log_sum, log_squares);
    EXPECT_GT(log_spread, 0.8 * theory) << "p " << p;
    EXPECT_LT(log_spread, 2.0 * theory) << "p " << p;
  }
}

}  // namespace
}  // namespace tolvar
