/*
 * Checks the binomial confidence intervals, the numeric kernels under them and the sample-size
 * formulas against Boost and fixed figures. Normal quantiles, log-gamma, the regularized
 * incomplete beta and its inverse are compared with Boost through close. The four interval methods
 * are checked against Beta quantiles, the Wilson score equation and four-decimal figures.
 * Degenerate counts, bad levels and the printed form are pinned exactly, and sample sizes are
 * checked for their counts, their saturation and the order in which arguments are validated.
 */
#include "stats/confidence_interval.hpp"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "probability/normal_quantile.hpp"
#include "stats/beta_function.hpp"
#include "stats/sample_size.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN never equals itself, so results expected to be NaN are tested with std::isnan rather than
// EXPECT_EQ.
const double kNaN = std::nan("");

// Relative closeness, with an absolute floor for values at or near zero.
::testing::AssertionResult close(double got, double expected, double relative,
                                 double absolute = 0) {
  // The tolerance is the larger of the two bounds. For expected 2 with relative 1e-13 the
  // allowance is 2e-13; for expected 0 only the absolute floor applies, so the default floor of 0
  // demands an exact match.
  if (std::fabs(got - expected) <= std::max(relative * std::fabs(expected), absolute))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " vs " << expected << " (difference "
                                       << got - expected << ")";
}

TEST(NormalQuantile, MatchesBoostAcrossItsThreeRegions) {
  const boost::math::normal_distribution<> normal;
  // The probabilities run from 1e-300 up to 0.9999, covering both tails and the middle of the
  // distribution.
  for (double p : {1e-300, 1e-100, 1e-20, 1e-5, 0.001, 0.02, 0.02425, 0.1, 0.3, 0.5, 0.7, 0.9,
                   0.97575, 0.98, 0.999, 0.9999})
    EXPECT_TRUE(close(normal_quantile(p), boost::math::quantile(normal, p), 1e-13, 1e-16)) << p;
  // Out-of-range inputs are not errors. Any p at or below 0 gives -inf, p = 1 gives +inf, and NaN
  // passes through.
  EXPECT_EQ(normal_quantile(0), -kInf);
  EXPECT_EQ(normal_quantile(-1), -kInf);
  EXPECT_EQ(normal_quantile(1), kInf);
  EXPECT_TRUE(std::isnan(normal_quantile(kNaN)));
}

TEST(NormalQuantile, CriticalValues) {
  // Each expectation here matches normal_quantile((1 + level) / 2). For example, 0.95 maps to
  // 0.975 and about 1.96, 0 maps to 0.5 and 0, and -1 maps to 0 and -inf.
  EXPECT_TRUE(close(z_score(0.95), 1.959963984540054, 1e-14));
  EXPECT_EQ(z_score(0.0), 0.0);
  EXPECT_EQ(z_score(1.0), kInf);
  EXPECT_EQ(z_score(-1.0), -kInf);
  EXPECT_TRUE(std::isnan(z_score(kNaN)));
}

TEST(BetaKernels, LogGammaMatchesBoost) {
  // The arguments span from below 1 up to 1e7, where the result is dominated by its asymptotic
  // growth.
  for (double z : {0.5, 1.0, 1.5, 2.0, 3.7, 10.0, 50.5, 100.5, 1e4, 1e7})
    EXPECT_TRUE(close(ln_gamma(z), boost::math::lgamma(z), 1e-13, 1e-15)) << z;
}

TEST(BetaKernels, IncompleteBetaAndItsInverseMatchBoost) {
  const struct {
    double a, b;
  } shapes[] = {{0.5, 0.5}, {1, 1}, {2, 5}, {5, 2}, {0.5, 10.5}, {10.5, 0.5},
                {50.5, 50.5}, {31, 70}, {3, 98}, {1, 10}};
  for (const auto& s : shapes) {
    for (double x : {1e-6, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.999}) {
      const double expected = boost::math::ibeta(s.a, s.b, x);
      // The 1e-300 absolute floor only matters when Boost's value is itself near underflow, as in
      // deep tails at x = 1e-6.
      EXPECT_TRUE(close(regularized_incomplete_beta(s.a, s.b, x), expected, 1e-12, 1e-300))
          << s.a << ", " << s.b << " at " << x;
    }
    for (double q : {0.005, 0.025, 0.5, 0.975, 0.995})
      EXPECT_TRUE(close(beta_quantile(q, s.a, s.b), boost::math::ibeta_inv(s.a, s.b, q), 1e-12))
          << s.a << ", " << s.b << " at " << q;
  }
  // At the ends the kernels return exact values: x at or below 0 gives 0, x = 1 gives 1, and
  // quantiles 0 and 1 return those same bounds.
  EXPECT_EQ(regularized_incomplete_beta(2, 3, 0), 0);
  EXPECT_EQ(regularized_incomplete_beta(2, 3, -1), 0);
  EXPECT_EQ(regularized_incomplete_beta(2, 3, 1), 1);
  EXPECT_EQ(beta_quantile(0, 2, 3), 0);
  EXPECT_EQ(beta_quantile(1, 2, 3), 1);
}

TEST(BinomialInterval, ExactIntervalsAreBetaQuantiles) {
  const struct {
    std::uint64_t k, n;
    double level;
  } cases[] = {{50, 100, 0.95}, {1, 10, 0.99}, {9, 10, 0.9}, {37, 1000, 0.95}, {3, 7, 0.5}};
  for (const auto& c : cases) {
    const double k = static_cast<double>(c.k), n = static_cast<double>(c.n);
    // With level 0.95, alpha is 0.05, so the two tails are the 0.025 and 0.975 quantiles.
    const double alpha = 1 - c.level;
    const ConfidenceInterval cp = clopper_pearson_bounds(c.k, c.n, c.level);
    // Clopper-Pearson takes its lower end from Beta(k, n - k + 1) and its upper end from Beta(k +
    // 1, n - k). Jeffreys uses Beta(k + 1/2, n - k + 1/2) for both ends.
    EXPECT_TRUE(close(cp.lower, boost::math::ibeta_inv(k, n - k + 1, alpha / 2), 1e-12)) << c.k;
    EXPECT_TRUE(close(cp.upper, boost::math::ibeta_inv(k + 1, n - k, 1 - alpha / 2), 1e-12));
    const ConfidenceInterval j = jeffreys_bounds(c.k, c.n, c.level);
    EXPECT_TRUE(close(j.lower, boost::math::ibeta_inv(k + 0.5, n - k + 0.5, alpha / 2), 1e-12));
    EXPECT_TRUE(
        close(j.upper, boost::math::ibeta_inv(k + 0.5, n - k + 0.5, 1 - alpha / 2), 1e-12));
    // Dispatching through binomial_interval must give bit-identical ends to the direct functions.
    EXPECT_EQ(binomial_interval(IntervalMethod::ClopperPearson, c.k, c.n, c.level).upper,
              cp.upper);
    EXPECT_EQ(binomial_interval(IntervalMethod::Jeffreys, c.k, c.n, c.level).lower, j.lower);
  }
}

// The Wilson ends are the two roots p of (k/n - p)^2 = z^2 p (1 - p) / n.
TEST(BinomialInterval, WilsonEndsSolveTheScoreEquation) {
  for (auto [k, n] : {std::pair<int, int>{50, 100}, {3, 40}, {17, 20}}) {
    const ConfidenceInterval w = binomial_interval(IntervalMethod::Wilson, k, n, 0.9);
    // Here z_score(0.9) is the critical value; both interval ends must satisfy the quadratic to
    // within 1e-15.
    const double z = z_score(0.9), ph = static_cast<double>(k) / n;
    for (double p : {w.lower, w.upper})
      EXPECT_NEAR((ph - p) * (ph - p), z * z * p * (1 - p) / n, 1e-15) << k;
  }
}

TEST(BinomialInterval, PublishedFiguresAndEndRules) {
  const struct {
    IntervalMethod method;
    std::uint64_t k, n;
    double lower, upper;
  } cases[] = {
      {IntervalMethod::Wilson, 50, 100, 0.4038, 0.5962},
      {IntervalMethod::AgrestiCoull, 50, 100, 0.4038, 0.5962},
      {IntervalMethod::ClopperPearson, 50, 100, 0.3983, 0.6017},
      {IntervalMethod::Jeffreys, 50, 100, 0.4032, 0.5968},
      {IntervalMethod::ClopperPearson, 0, 10, 0, 0.3085},
  };
  // The tolerance of 5e-5 is half a unit in the fourth decimal of the listed figures. At k = 50, n
  // = 100 the Wilson and Agresti-Coull ends agree to that precision.
  for (const auto& c : cases) {
    const ConfidenceInterval ci = binomial_interval(c.method, c.k, c.n, 0.95);
    EXPECT_NEAR(ci.lower, c.lower, 5e-5);
    EXPECT_NEAR(ci.upper, c.upper, 5e-5);
    EXPECT_EQ(ci.level, 0.95);
  }
  // The exact methods put the lower end at 0 when k = 0 and the upper end at 1 when k = n.
  for (IntervalMethod m : {IntervalMethod::ClopperPearson, IntervalMethod::Jeffreys}) {
    EXPECT_EQ(binomial_interval(m, 0, 30, 0.95).lower, 0.0);
    EXPECT_EQ(binomial_interval(m, 30, 30, 0.95).upper, 1.0);
    // More successes than trials: the lower end from k = n, the upper end 1.
    const ConfidenceInterval over = binomial_interval(m, 40, 30, 0.95);
    EXPECT_EQ(over.lower, binomial_interval(m, 30, 30, 0.95).lower);
    EXPECT_EQ(over.upper, 1.0);
  }
  // For the two approximate methods, a count above n gives exactly the interval for k = n at both
  // ends.
  for (IntervalMethod m : {IntervalMethod::Wilson, IntervalMethod::AgrestiCoull}) {
    const ConfidenceInterval over = binomial_interval(m, 40, 30, 0.95);
    const ConfidenceInterval all = binomial_interval(m, 30, 30, 0.95);
    EXPECT_EQ(over.lower, all.lower);
    EXPECT_EQ(over.upper, all.upper);
  }
  EXPECT_EQ(binomial_interval(IntervalMethod::AgrestiCoull, 0, 30, 0.95).lower, 0.0);  // clamped
}

TEST(BinomialInterval, UndeterminedGivesTheWholeRangeAndKeepsTheLevel) {
  const struct {
    std::uint64_t k, n;
    double level;
  } cases[] = {{5, 0, 0.95}, {5, 10, 0}, {5, 10, 1}, {5, 10, 1.5}, {5, 10, -0.5}, {5, 10, kNaN}};
  for (IntervalMethod m : {IntervalMethod::Wilson, IntervalMethod::ClopperPearson,
                           IntervalMethod::Jeffreys, IntervalMethod::AgrestiCoull})
    for (const auto& c : cases) {
      const ConfidenceInterval ci = binomial_interval(m, c.k, c.n, c.level);
      EXPECT_EQ(ci.lower, 0.0);
      EXPECT_EQ(ci.upper, 1.0);
      // The level is returned unchanged even when invalid; a NaN level is matched by isnan.
      EXPECT_TRUE(ci.level == c.level || (std::isnan(ci.level) && std::isnan(c.level)));
    }
}

TEST(BinomialInterval, PrintedForm) {
  // An undetermined interval prints its ends as 0 and 1. The second case shows 1e-7 written in
  // plain digits rather than exponent form, and a NaN level written as NaN.
  EXPECT_EQ(confidence_interval_text(binomial_interval(IntervalMethod::Wilson, 5, 0, 0.95)),
            "ConfidenceInterval(lower=0, upper=1, level=0.95)");
  EXPECT_EQ(confidence_interval_text({0.0000001, 0.5, kNaN}),
            "ConfidenceInterval(lower=0.0000001, upper=0.5, level=NaN)");
}

TEST(SampleSize, CountsAndSaturation) {
  // 9604 equals ceil(1.959964^2 / (4 * 0.01^2)). 18445 equals ceil(ln(2 / 0.05) / (2 * 0.01^2)),
  // since 3.6889 / 0.0002 is about 18444.4.
  EXPECT_EQ(wilson_samples(0.01, 0.95).value(), 9604u);
  EXPECT_EQ(chernoff_hoeffding_samples(0.01, 0.05).value(), 18445u);
  // Here epsilon = 1e-200 drives the count past 64 bits, so the result saturates at UINT64_MAX
  // instead of wrapping. The next case, about ln 2 times 1e16, still fits and is returned as is.
  EXPECT_EQ(wilson_samples(1e-200, 0.95).value(), UINT64_MAX);
  EXPECT_EQ(chernoff_hoeffding_samples(1e-8, 0.5).value(), 6931471805599452u);
}

TEST(SampleSize, ArgumentsCheckedInOrder) {
  const struct {
    Result<std::uint64_t> result;
    const char* message;
  } cases[] = {
      {wilson_samples(0, 0.95),
       "invalid Wilson sample sizing configuration: epsilon must be finite and positive, got 0"},
      {wilson_samples(kNaN, 2),
       "invalid Wilson sample sizing configuration: epsilon must be finite and positive, got NaN"},
      {wilson_samples(0.1, 1),
       "invalid Wilson sample sizing configuration: level must be in (0, 1), got 1"},
      {wilson_samples(0.1, kInf),
       "invalid Wilson sample sizing configuration: level must be in (0, 1), got inf"},
      {chernoff_hoeffding_samples(-0.5, 0.1),
       "invalid Chernoff-Hoeffding configuration: epsilon must be finite and positive, got -0.5"},
      {chernoff_hoeffding_samples(0.1, 1),
       "invalid Chernoff-Hoeffding configuration: delta must be in (0, 1), got 1"},
      {chernoff_hoeffding_samples(0.1, 0),
       "invalid Chernoff-Hoeffding configuration: delta must be in (0, 1), got 0"},
  };
  // Every case must fail with InvalidConfig and the exact message text.
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.message;
    EXPECT_EQ(c.result.error().kind(), ErrorKind::InvalidConfig);
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

}  // namespace
}  // namespace tolvar
