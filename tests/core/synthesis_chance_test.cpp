/*
 * Checks Monte Carlo estimation of chance constraints over a one-variable random walk. Sample i is
 * simulated from its own generator seeded with seed + i, and its outcome is 1 exactly when the
 * discrete robustness of the formula on that trajectory is at least 0. A failing simulation ends
 * the whole run with its error, a sample count too large for memory throws std::bad_alloc before
 * any simulation, and validation reports the success fraction with a Wilson lower bound compared
 * to the required probability.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "formula/parser.hpp"
#include "random/random_source.hpp"
#include "semantics/discrete/robustness.hpp"
#include "stochastic/simulate.hpp"
#include "synthesis/chance/chance_constraint.hpp"
#include "synthesis/chance/chance_sampling.hpp"

namespace tolvar {
namespace {

// x(0) = 0, x(k+1) = x(k) + a uniform draw from (-1.7, 1.7), over `horizon` unit steps.
StochasticSystem random_walk(std::uint64_t horizon) {
  return make_stochastic_system(
             {"x"}, [](RandomSource&, std::vector<double>& s) { s.assign(1, 0.0); },
             [](std::span<const double> previous, double, RandomSource& rng,
                std::vector<double>& next) {
               // Adding 0.5 before dividing by 2^32 keeps u strictly inside (0, 1), so the step (u
               // - 0.5) * 3.4 stays strictly inside (-1.7, 1.7).
               const double u = (static_cast<double>(rng.next_u32()) + 0.5) / 4294967296.0;
               next.assign(1, previous[0] + (u - 0.5) * 3.4);
             },
             1, horizon)
      .value();
}

TEST(ChanceSampling, OutcomeIIsTheTrajectoryOfSeedPlusI) {
  const StochasticSystem system = random_walk(4);
  const Formula spec = parse_formula("eventually[4, 4] (x > 0)").value();
  // seed + i wraps modulo 2^64, so the 64 samples cross from the largest seeds to the smallest
  // ones.
  const std::uint64_t seed = ~std::uint64_t{0} - 30;  // wraps to 0 at i = 31
  const SampleValues<std::uint64_t> outcomes =
      simulate_chance_samples(*spec, system, seed, 64).value();
  ASSERT_EQ(outcomes.size(), 64u);
  std::uint64_t successes = 0;
  for (std::uint64_t i = 0; i < outcomes.size(); ++i) {
    // Rebuilds sample i's generator on its own to recompute that outcome independently.
    SampleRng rng = rng_from_seed(seed + i);
    SampleRngSource source(rng);
    const double robustness =
        discrete_robustness(*spec, simulate_system(system, source).value()).value();
    EXPECT_EQ(outcomes[i], robustness >= 0 ? 1u : 0u) << i;
    successes += outcomes[i];
  }
  // Both outcomes occur, so the comparison cannot pass if every outcome were the same constant.
  EXPECT_GT(successes, 0u);
  EXPECT_LT(successes, 64u);
}

TEST(ChanceSampling, ASampleErrorEndsTheLoop) {
  // Every fifth seed or so draws an initial state of the wrong length.
  const StochasticSystem flaky = make_stochastic_system(
                                     {"x"},
                                     [](RandomSource& rng, std::vector<double>& s) {
                                       s.assign(rng.next_u32() % 5 == 0 ? 2 : 1, 0.0);
                                     },
                                     [](std::span<const double>, double, RandomSource&,
                                        std::vector<double>& s) { s.assign(1, 0.0); },
                                     1, 2)
                                     .value();
  const Formula spec = parse_formula("x >= 0").value();
  // Far more samples than needed: the first bad draw must stop the loop, and its message comes
  // back unchanged.
  const auto failed = simulate_chance_samples(*spec, flaky, 1, 10000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "invalid stochastic system configuration: the system emitted 2 values but has 1 "
            "variables");
}

TEST(ChanceSampling, CountsBeyondMemoryFailBeforeSampling) {
  const StochasticSystem system = random_walk(1);
  const Formula spec = parse_formula("x >= 0").value();
  // Even 2^40 outcomes are too many to allocate, and the failure is thrown rather than returned as
  // an error.
  for (std::uint64_t samples : {~std::uint64_t{0}, std::uint64_t{1} << 61, std::uint64_t{1} << 40})
    EXPECT_THROW((void)simulate_chance_samples(*spec, system, 0, samples), std::bad_alloc)
        << samples;
}

TEST(ChanceConstraint, WilsonLowerBoundOfTheCount) {
  const StochasticSystem system = random_walk(1);
  const ChanceConstraint always =
      make_chance_constraint(parse_formula("x >= 0").value(), 0.99, 0.0, 0.0).value();
  // x >= 0 is judged at time 0, where x is 0, so robustness is 0 and every sample succeeds.
  const ChanceReport report = validate_chance_constraint(always, system, 1000, 42).value();
  EXPECT_EQ(report.estimate, 1);
  // With every sample a success the bound is n / (n + z^2): 1000 / 1003.84 ≈ 0.99617, above 0.99,
  // so the constraint holds.
  EXPECT_NEAR(report.lower_bound, 1000 / (1000 + 1.959963984540054 * 1.959963984540054), 1e-12);
  EXPECT_TRUE(report.holds);
  EXPECT_EQ(chance_report_text(report).substr(0, 41), "ChanceReport(estimate=1, lower_bound=0.99");
  // A single sample gives 1 / 4.84 ≈ 0.207 although its estimate is 1.
  const ChanceReport one = validate_chance_constraint(always, system, 1, 42).value();
  EXPECT_EQ(one.samples, 1u);
  EXPECT_NEAR(one.lower_bound, 1 / (1 + 1.959963984540054 * 1.959963984540054), 1e-12);
}

}  // namespace
}  // namespace tolvar
