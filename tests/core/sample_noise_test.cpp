#include "noise/sample_noise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/noise_moments.hpp"
#include "noise/noise_text.hpp"
#include "noise_draws.hpp"
#include "random/uniform.hpp"

namespace tolvar {
namespace {

constexpr int kDraws = 100000;

using testing::draws;

// The sample mean and variance of every kind with moments lie within 5 standard errors of
// the closed forms (the variance's error from the sample's fourth central moment), or within the
// spacing of doubles at the mean where the spread is narrower than that.
TEST(SampleNoise, SampleMomentsMatchTheClosedForms) {
  auto d = [](double v) { return make_dirac(v).value(); };
  const NoiseModel models[] = {
      make_gaussian(1, 2).value(),
      make_uniform(-1, 3).value(),
      make_log_normal(0.5, 0.4).value(),
      make_exponential(2).value(),
      make_gamma(0.5, 2).value(),
      make_gamma(7.5, 0.5).value(),
      make_beta(0.5, 0.7).value(),
      make_beta(3, 2).value(),
      make_beta(1e16, 1e16).value(),    // the gamma draws' log test at a large shape
      make_beta(1e308, 1e308).value(),  // the gamma draws' sum overflows
      make_gamma(1e16, 2).value(),
      make_weibull(1.5, 2).value(),
      make_rayleigh(1.5).value(),
      make_gumbel(-1, 2).value(),
      make_student_t(7, 1, 2).value(),
      make_truncated_normal(0, 1, -0.5, 2).value(),
      make_truncated_normal(1, 2, 12, 14).value(),       // 5.5 to 6.5 deviations out
      make_truncated_normal(0, 1, -41, -40).value(),     // Phi rounds to 0 at both bounds
      make_truncated_normal(0, 1, 1000, 1e300).value(),  // a near-exponential tail
      make_truncated_normal(0, 1e20, -1, 1).value(),     // Phi is 0.5 at both bounds: uniform
      make_truncated_normal(0, 1, 3 - 5e-10, 3 + 5e-10).value(),  // narrower than Phi resolves
      make_truncated_normal(0, 1, -4.95, -4.9).value(),           // and with a sloping density
      make_truncated_normal(0, 1, 8, 8.12).value(),               // far out and narrow
      make_truncated_normal(-1e10, 1, 0, 1).value(),  // offsets far below the bound's distance
      make_poisson(0.3).value(),
      make_poisson(5.5).value(),
      make_poisson(12).value(),
      make_poisson(150.25).value(),
      make_poisson(1e7).value(),
      make_binomial(20, 0.3).value(),
      make_bootstrap({-1, 0.5, 2, 7}).value(),
      make_mixture({1, 3}, {make_gaussian(-2, 1).value(), make_exponential(1).value()}).value(),
      make_mixture({2, 1, 1}, {d(0), make_mixture({1, 1}, {d(1), d(3)}).value(), d(5)}).value(),
  };
  std::uint64_t seed = 1000;
  for (const NoiseModel& model : models) {
    const std::vector<double> x = draws(model, ++seed, kDraws);
    const double expected_mean = noise_mean(model).value();
    const double expected_variance = noise_variance(model).value();
    // Summed as offsets from the expected mean, which keeps their digits however far from 0.
    double offset = 0;
    for (double v : x) offset += v - expected_mean;
    offset /= kDraws;
    double m2 = 0, m4 = 0;
    for (double v : x) {
      const double e = (v - expected_mean - offset) * (v - expected_mean - offset);
      m2 += e, m4 += e * e;
    }
    m2 /= kDraws, m4 /= kDraws;
    const double spacing = std::nextafter(expected_mean, INFINITY) - expected_mean;
    const std::string name = noise_model_text(model);
    EXPECT_LE(std::fabs(offset), 5 * std::sqrt(expected_variance / kDraws) + spacing) << name;
    EXPECT_NEAR(m2, expected_variance, 5 * std::sqrt((m4 - m2 * m2) / kDraws) + spacing * spacing)
        << name;
    if (const auto* bounded = std::get_if<noise::TruncatedNormal>(&model.kind)) {
      auto [low, high] = std::minmax_element(x.begin(), x.end());
      EXPECT_GE(*low, bounded->lower);
      EXPECT_LE(*high, bounded->upper);
      EXPECT_GT(*high - *low, 0.5 * std::sqrt(expected_variance)) << name;  // not on a bound
    }
  }
}

// Heavy tails have no (or no stable) sample moments: the share of draws at or below known
// quantiles is checked instead, within 5 standard errors.
TEST(SampleNoise, HeavyTailedKindsMatchTheirQuantiles) {
  const double ps[] = {0.05, 0.25, 0.5, 0.75, 0.95};
  const struct {
    NoiseModel model;
    std::function<double(double)> quantile;
  } cases[] = {
      {make_cauchy(2, 3).value(), [](double p) { return 2 + 3 * std::tan(M_PI * (p - 0.5)); }},
      {make_student_t(1.5, -1, 2).value(),
       [](double p) {
         return -1 + 2 * boost::math::quantile(boost::math::students_t_distribution<>(1.5), p);
       }},
      {make_student_t(0.3, 0, 1).value(),
       [](double p) {
         return boost::math::quantile(boost::math::students_t_distribution<>(0.3), p);
       }},
      {make_log_normal(0, 3).value(),
       [](double p) { return std::exp(3 * M_SQRT2 * boost::math::erf_inv(2 * p - 1)); }},
  };
  std::uint64_t seed = 77;
  for (const auto& c : cases) {
    std::vector<double> x = draws(c.model, ++seed, kDraws);
    std::sort(x.begin(), x.end());
    for (double p : ps) {
      const double share =
          static_cast<double>(std::upper_bound(x.begin(), x.end(), c.quantile(p)) - x.begin()) /
          kDraws;
      EXPECT_NEAR(share, p, 5 * std::sqrt(p * (1 - p) / kDraws))
          << noise_model_text(c.model) << " at " << p;
    }
  }
}

// A generator whose every 64-bit value (and word) is fixed, counting reads.
class ConstantSource final : public RandomSource {
 public:
  explicit ConstantSource(std::uint64_t value) : value_(value) {}
  std::uint32_t next_u32() override { return ++reads, static_cast<std::uint32_t>(value_); }
  std::uint64_t next_u64() override { return ++reads, value_; }
  void fill_bytes(std::span<std::uint8_t>) override {}
  int reads = 0;

 private:
  std::uint64_t value_;
};

TEST(SampleNoise, EdgesOfTheDrawRules) {
  // Binomial reads n uniforms whatever p is.
  for (double p : {0.0, 1.0}) {
    SampleRng rng = rng_from_seed(5), reference = rng_from_seed(5);
    const NoiseModel model = make_binomial(9, p).value();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sample_noise(model, rng), 9 * p);
    for (int i = 0; i < 20 * 9; ++i) (void)reference.next_u64();
    EXPECT_EQ(rng.next_u64(), reference.next_u64());
  }
  // A rate above 1.844e19 is returned as it is, without reading; that rate itself is drawn.
  for (double rate : {5e19, 0x1p64, 1.8445e19, std::nextafter(1.844e19, 2e19), 1.844e19}) {
    SampleRng rng = rng_from_seed(6), fresh = rng_from_seed(6);
    const double count = sample_noise(make_poisson(rate).value(), rng);
    const bool kept = rate > 1.844e19;
    EXPECT_EQ(count == rate, kept) << rate;
    EXPECT_EQ(rng.next_u64() == fresh.next_u64(), kept) << rate;
  }
  // A uniform of exactly 0 is raised to the smallest normal double, so the Gumbel draw stays
  // finite: location - scale * ln(1022 ln 2).
  ConstantSource zero(0);
  EXPECT_DOUBLE_EQ(sample_noise(make_gumbel(0, 1).value(), zero), -std::log(1022 * M_LN2));
  // Rounding leaves u * total above the sum of the weights: the last component is drawn, even
  // with weight 0.
  ConstantSource top(~0ull);
  auto d = [](double v) { return make_dirac(v).value(); };
  const NoiseModel rounded = make_mixture({0.6, 0.2, 0.9, 0}, {d(1), d(2), d(3), d(4)}).value();
  EXPECT_EQ(sample_noise(rounded, top), 4);
  EXPECT_EQ(top.reads, 1);
}

TEST(SampleNoise, ThroughTheThreeOperationsLikeTheGenerator) {
  const NoiseModel model =
      make_mixture({1, 1, 1, 1}, {make_student_t(3, 0, 1).value(), make_poisson(40).value(),
                                  make_bootstrap({1, 2, 3}).value(), make_beta(1e-3, 1e-3).value()})
          .value();
  SampleRng direct = rng_from_seed(11), wrapped = rng_from_seed(11);
  SampleRngSource source(wrapped);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(sample_noise(model, direct), sample_noise(model, static_cast<RandomSource&>(source)));
}

// Seeded draws are part of the system's behaviour: the first draw from seed 42 and the sum of
// the next 10^4, per kind. The sums pass through the rare paths too (ziggurat wedges and tail,
// rejections, Poisson's normal and exponential steps), so a change to any of them shows here.
TEST(SampleNoise, SeededDrawsAreFrozen) {
  struct Case {
    NoiseModel model;
    double first, sum;
  };
  const Case cases[] = {
      {make_gaussian(1, 2).value(), 1.9559624767020436, 10102.422718011889},
      {make_uniform(-1, 3).value(), 1.7275847692266857, 10035.777682602395},
      {make_log_normal(0.5, 0.4).value(), 1.9960944478669669, 17904.967348477341},
      {make_exponential(2).value(), 0.57268875509223749, 5009.8366374085599},
      {make_gamma(0.5, 2).value(), 3.0524140751969133, 10110.114983624768},
      {make_gamma(7.5, 0.5).value(), 4.2619593763235857, 37542.069691936209},
      {make_beta(3, 2).value(), 0.71448025068099008, 6008.9156594567412},
      {make_weibull(1.5, 2).value(), 2.1894200786289786, 18089.198915667934},
      {make_rayleigh(1.5).value(), 2.2702860603523378, 18828.500039441766},
      {make_gumbel(-1, 2).value(), 0.9200785747305722, 1598.215657932604},
      {make_cauchy(1, 0.5).value(), 1.3215036644981635, 7224.2233748605449},
      {make_student_t(7, 1, 2).value(), 1.7192233033451978, 9856.7619102314839},
      {make_truncated_normal(0, 1, -0.5, 2).value(), 0.72095022417601851, 4482.5224841079862},
      {make_poisson(5.5).value(), 6, 55472},
      {make_poisson(150.25).value(), 156, 1502791},
      {make_binomial(20, 0.3).value(), 6, 60038},
      {make_bootstrap({-1, 0.5, 2, 7}).value(), -1, 20976.5},
      {make_mixture({1, 3}, {make_gaussian(-2, 1).value(), make_dirac(4).value()}).value(), 4,
       25011.759844902019},
  };
  for (const Case& c : cases) {
    SampleRng rng = rng_from_seed(42);
    EXPECT_EQ(sample_noise(c.model, rng), c.first) << noise_model_text(c.model);
    double sum = 0;
    for (int i = 0; i < 10000; ++i) sum += sample_noise(c.model, rng);
    EXPECT_EQ(sum, c.sum) << noise_model_text(c.model);
  }
}

}  // namespace
}  // namespace tolvar
