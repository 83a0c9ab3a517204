#include "noise/noise_moments.hpp"

#include <gtest/gtest.h>

#include <cmath>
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
      {make_mixture({1, 1}, {make_gaussian(0, 1).value(), make_student_t(2, 4, 1).value()})
           .value(),
       2.0, kAbsent},
      {make_mixture({1, 3}, {d(0), d(4)}).value(), 3.0, 3.0},  // weights over their total 4
      {make_bootstrap({1, 2, 3, 4}).value(), 2.5, 1.25},         // divisor n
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
      // Short of 5 deviations the distribution function still serves, with fewer digits.
      {0, 1, 4.9, 5.2, 5.0136010901017581, 0.0066957531755134945, 1e-6},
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

}  // namespace
}  // namespace tolvar
