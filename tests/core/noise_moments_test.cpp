#include "noise/noise_moments.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/quadrature/gauss.hpp>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>

#include "noise/noise_checks.hpp"

namespace tolvar {
namespace {

constexpr std::optional<double> kAbsent = std::nullopt;

TEST(NoiseMoments, ClosedFormsAndAbsentMoments) {
  auto d = [](double v) { return make_dirac(v).value(); };
  const struct {
    NoiseModel model;
    std::optional<double> mean, variance;
  } cases[] = {
      {make_cauchy(0, 1).value(), kAbsent, kAbsent},
      {make_student_t(1, 0, 1).value(), kAbsent, kAbsent},
      {make_student_t(2, 3, 1).value(), 3.0, kAbsent},
      {make_student_t(3, 0, 2).value(), 0.0, 12.0},
      {make_mixture({1, 1}, {make_gaussian(0, 1).value(), make_cauchy(0, 1).value()}).value(),
       kAbsent, kAbsent},
      {make_mixture({1, 1}, {make_gaussian(0, 1).value(), make_student_t(2, 4, 1).value()}).value(),
       2.0, kAbsent},
      {make_mixture({1, 3}, {d(0), d(4)}).value(), 3.0, 3.0},  // weights over their total 4
      {make_bootstrap({1, 2, 3, 4}).value(), 2.5, 1.25},       // divisor n
      {make_uniform(0, 12).value(), 6.0, 12.0},
      {d(5), 5.0, 0.0},
      {make_binomial(10, 0.5).value(), 5.0, 2.5},
      {make_poisson(3.5).value(), 3.5, 3.5},
      {make_weibull(1, 2).value(), 2.0, 4.0},  // an exponential
      {make_exponential(4).value(), 0.25, 0.0625},
      {make_gamma(3, 2).value(), 6.0, 12.0},
      {make_beta(2, 2).value(), 0.5, 0.05},
      {make_gaussian(1, 3).value(), 1.0, 9.0},
      {make_log_normal(0, 0).value(), 1.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(noise_mean(c.model), c.mean);
    const std::optional<double> variance = noise_variance(c.model);
    ASSERT_EQ(variance.has_value(), c.variance.has_value());
    if (variance) {
      EXPECT_NEAR(*variance, *c.variance, 1e-14 * std::fabs(*c.variance));
    }
  }
}

TEST(NoiseMoments, ShapeFamiliesMatchTheirTextbookValues) {
  const double pi = M_PI, euler = 0.5772156649015329;
  const struct {
    NoiseModel model;
    double mean, variance;
  } cases[] = {
      {make_log_normal(0.5, 0.25).value(), std::exp(0.5 + 0.03125),
       (std::exp(0.0625) - 1) * std::exp(1 + 0.0625)},
      {make_rayleigh(2).value(), 2 * std::sqrt(pi / 2), (4 - pi) / 2 * 4},
      {make_gumbel(1, 2).value(), 1 + 2 * euler, pi * pi / 6 * 4},
      {make_weibull(2, 3).value(), 3 * std::tgamma(1.5), 9 * (1 - std::pow(std::tgamma(1.5), 2))},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(noise_mean(c.model).value(), c.mean, 1e-14 * std::fabs(c.mean));
    EXPECT_NEAR(noise_variance(c.model).value(), c.variance, 1e-14 * c.variance);
  }
}

// Reference values to 17 digits from 80-digit arithmetic. Far in either tail the distribution
// function rounds to the same value at both bounds; the moments must still be exact there.
TEST(NoiseMoments, TruncatedNormalNearAndFarInTheTails) {
  const struct {
    double mean, std_dev, lower, upper;
    double expected_mean, expected_variance, tolerance;
  } cases[] = {
      {0, 1, -1, 2, 0.22963717909132897, 0.51976253921153394, 1e-14},
      {0, 1, 4.9, 5.2, 5.0136010901017581, 0.0066957531755134945, 1e-13},
      {0, 1, 6, 7, 6.1572109033782798, 0.022748381117511731, 1e-13},
      {0, 1, 40, 41, 40.024968847207264, 0.00062266837859138626, 1e-13},
      {10, 2, -100, -90, -90.03996806381128, 0.0015961727472155982, 1e-13},
      {0, 1, 5, 5.000001, 5.0000004999995834, 8.3333333356522717e-14, 1e-13},
      {0, 1, 1000, 1e300, 1000.000999998, 9.9999400004999948e-7, 1e-13},
      {3, 0.5, 7, 8, 7.0606840440119235, 0.0035812089105284482, 1e-13},
      {0, 1, -9, -8.5, -8.6086439968521763, 0.0098483271279379429, 1e-13},
  };
  for (const auto& c : cases) {
    const NoiseModel model = make_truncated_normal(c.mean, c.std_dev, c.lower, c.upper).value();
    const double mean = noise_mean(model).value(), variance = noise_variance(model).value();
    EXPECT_NEAR(mean, c.expected_mean, c.tolerance * std::fabs(c.expected_mean)) << c.lower;
    EXPECT_NEAR(variance, c.expected_variance, c.tolerance * c.expected_variance) << c.lower;
  }
  // Bounds so far out that their standardised distance overflows: all mass at the near bound.
  const NoiseModel beyond = make_truncated_normal(-1e308, 1e-10, 1e308, 1.5e308).value();
  EXPECT_EQ(noise_mean(beyond), 1e308);
  EXPECT_EQ(noise_variance(beyond), 0.0);
}

struct Exact {
  long double mean, variance;
};

// The moments of a normal restricted to [lower, upper] by 30-point Gauss-Legendre quadrature on
// 64 panels in long double, whose range holds every standardised distance of doubles. Where the
// interval holds the mean, over x = (X - mean) / std_dev within 15 of 0; elsewhere over the offset
// y from the bound nearer the mean, where the density is proportional to exp(-alpha y - y^2 / 2),
// so that nothing cancels however narrow or far out the interval. Beyond where the density has
// fallen by e^-100 from its peak the rest no longer counts.
Exact truncated_normal_by_quadrature(double mean, double std_dev, double lower, double upper) {
  using Real = long double;
  using Rule = boost::math::quadrature::gauss<Real, 30>;
  const Real a = (Real(lower) - mean) / std_dev, b = (Real(upper) - mean) / std_dev;
  const Real width = (Real(upper) - lower) / std_dev;
  auto moments = [](auto log_density, Real from, Real to) {
    constexpr int kPanels = 64;
    auto moment = [&](auto weight) {
      Real sum = 0;
      for (int i = 0; i < kPanels; ++i)
        sum += Rule::integrate([&](Real x) { return weight(x) * std::exp(log_density(x)); },
                               from + (to - from) * i / kPanels,
                               from + (to - from) * (i + 1) / kPanels);
      return sum;
    };
    const Real mass = moment([](Real) { return Real(1); });
    const Real centre = moment([](Real x) { return x; }) / mass;
    return Exact{centre, moment([&](Real x) { return (x - centre) * (x - centre); }) / mass};
  };
  const Real scale = Real(std_dev) * std_dev;
  if (a < 0 && b > 0) {
    const Exact x =
        moments([](Real x) { return -x * x / 2; }, std::max(a, Real(-15)), std::min(b, Real(15)));
    return {mean + std_dev * x.mean, scale * x.variance};
  }
  const bool mirrored = a + b < 0;
  const Real alpha = mirrored ? -b : a;
  const Real end = std::min(width, 200 / (alpha + std::sqrt(alpha * alpha + 200)));
  const Exact y = moments([&](Real y) { return -alpha * y - y * y / 2; }, 0, end);
  const Real anchor = mirrored ? upper : lower, sign = mirrored ? -1 : 1;
  return {anchor + sign * std_dev * y.mean, scale * y.variance};
}

// Mean within 1e-12 of its magnitude (or of the standard deviation, for a mean near 0), variance
// within 1e-9, both finite and the mean inside the bounds.
void expect_truncated_normal_moments(double mean, double std_dev, double lower, double upper) {
  const NoiseModel model = make_truncated_normal(mean, std_dev, lower, upper).value();
  const Exact exact = truncated_normal_by_quadrature(mean, std_dev, lower, upper);
  const double m = noise_mean(model).value(), v = noise_variance(model).value();
  const long double scale = std::max(std::fabs(exact.mean), std::sqrt(exact.variance));
  ::testing::Message where;
  where << std::setprecision(17) << "truncated_normal(" << mean << ", " << std_dev << ", " << lower
        << ", " << upper << ")";
  EXPECT_TRUE(lower <= m && m <= upper) << where << " mean " << m;
  EXPECT_LE(std::fabs(m - exact.mean), 1e-12 * scale) << where << " mean " << m;
  if (exact.variance > DBL_MAX) {
    EXPECT_EQ(v, std::numeric_limits<double>::infinity()) << where;
  } else {
    // Below the normal range a double keeps fewer digits.
    EXPECT_LE(std::fabs(v - exact.variance), 1e-9 * exact.variance + 1e-9 * DBL_MIN)
        << where << " variance " << v;
  }
}

TEST(NoiseMoments, TruncatedNormalKeepsItsDigitsAtEveryWidthAndCentre) {
  const double centres[] = {-40, -8, -5.02, -5, -4.5, -3, -1, -0.3, 0,
                            0.3, 1,  2.5,   3,  4.5,  5,  6,  8,    40};
  const double widths[] = {1e-12, 1e-9, 1e-6, 1e-4, 1e-3, 1e-2, 0.1, 0.3, 1, 3, 10};
  for (double centre : centres)
    for (double width : widths)
      expect_truncated_normal_moments(0, 1, centre - width / 2, centre + width / 2);
}

TEST(NoiseMoments, TruncatedNormalAtExtremeParameters) {
  const struct {
    double mean, std_dev, lower, upper;
  } cases[] = {
      {0, 1e6, -1, 1},  // the spread dwarfs the interval: uniform on it
      {0, 1e8, -1, 1},
      {0, 1e20, -1, 1},
      {5, 1e300, -2, 1},
      {0, 1, 3 - 5e-10, 3 + 5e-10},  // narrow a few deviations out
      {0, 1, -3 - 5e-10, -3 + 5e-10},
      {0, 1, -3, -2.9999},
      {-6, 1, 0, 1e-9},                 // the mean is small beside the model's mean
      {-1e10, 1, 0, 1},                 // 10^10 deviations out
      {1e10, 1, -1, 0},                 // and mirrored
      {-1e308, 1e308, 1e308, 1.5e308},  // the bounds' distance to the mean overflows
      {0, 2e154, -1e154, 1e154},        // std_dev^2 overflows, the variance does not
      {0, 1.5e308, -1e308, 1e308},      // and here both do
      {1, 1e-300, 0, 2},                // both bounds beyond the standardised range
      {0, 1e-300, 1e-300, 3e-300},
  };
  for (const auto& c : cases) expect_truncated_normal_moments(c.mean, c.std_dev, c.lower, c.upper);
}

// Shapes whose sum, product or powers of the sum overflow or underflow.
TEST(NoiseMoments, BetaAtExtremeShapes) {
  const double shapes[][2] = {{1e308, 1e308}, {1.7e308, 1e-300}, {1e155, 1e155},   {1e200, 3},
                              {2, 1e300},     {1e-300, 1e-300},  {1e-170, 1e-170}, {1e-310, 1}};
  for (const auto& [alpha, beta] : shapes) {
    const NoiseModel model = make_beta(alpha, beta).value();
    using Real = long double;
    const Real sum = Real(alpha) + beta;
    const Real mean = alpha / sum, variance = alpha * (beta / (sum * sum * (sum + 1)));
    EXPECT_NEAR(noise_mean(model).value(), mean, 1e-15 * mean + 1e-9 * DBL_MIN)
        << alpha << ", " << beta;
    EXPECT_NEAR(noise_variance(model).value(), variance, 1e-12 * variance + 1e-9 * DBL_MIN)
        << alpha << ", " << beta;
  }
}

}  // namespace
}  // namespace tolvar
