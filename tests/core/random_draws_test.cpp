#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/poisson.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/noise_text.hpp"
#include "noise/sample_noise.hpp"
#include "random/beta.hpp"
#include "random/gamma.hpp"
#include "random/poisson.hpp"
#include "random/ziggurat.hpp"

namespace tolvar {
namespace {

// The layer tables are Doornik's construction from the tail start r and the layer area v.
TEST(Ziggurat, TablesFollowFromTheirTailStartAndLayerArea) {
  const struct {
    const std::array<double, 257>& x;
    const std::array<double, 257>& f;
    double r, v;
    std::function<double(double)> density, inverse;
  } cases[] = {
      {detail::kZigguratNormalX, detail::kZigguratNormalF, 3.6541528853610088, 0.00492867323399,
       [](double x) { return std::exp(-x * x / 2); },
       [](double y) { return std::sqrt(-2 * std::log(y)); }},
      {detail::kZigguratExponentialX, detail::kZigguratExponentialF, 7.69711747013104972,
       0.0039496598225815571993, [](double x) { return std::exp(-x); },
       [](double y) { return -std::log(y); }},
  };
  for (const auto& c : cases) {
    std::array<double, 257> x{};
    x[0] = c.v / c.density(c.r);
    x[1] = c.r;
    for (int i = 2; i < 256; ++i) x[i] = c.inverse(c.v / x[i - 1] + c.density(x[i - 1]));
    for (int i = 0; i <= 256; ++i) {
      EXPECT_NEAR(c.x[i], x[i], 1e-14 * x[i]) << i;
      EXPECT_NEAR(c.f[i], c.density(x[i]), 1e-14) << i;
    }
  }
  EXPECT_EQ(detail::kZigguratNormalX[1], detail::kNormalTailStart);
  EXPECT_EQ(detail::kZigguratExponentialX[1], detail::kExponentialTailStart);
}

// Largest distance between the sample's distribution function and `cdf`, scaled by sqrt(n):
// at most 1.95 with probability 0.999 for a correct sampler.
double kolmogorov_smirnov(std::vector<double> x, const std::function<double(double)>& cdf) {
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double worst = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double f = cdf(x[i]);
    worst = std::max({worst, f - i / n, (i + 1) / n - f});
  }
  return worst * std::sqrt(n);
}

template <class Draw>
std::vector<double> sample(std::uint64_t seed, int count, Draw draw) {
  SampleRng rng = rng_from_seed(seed);
  std::vector<double> x(count);
  for (double& v : x) v = draw(rng);
  return x;
}

TEST(Ziggurat, NormalAndExponentialDeviatesFollowTheirLaws) {
  constexpr int n = 200000;
  const auto z = sample(21, n, [](SampleRng& r) { return draw_standard_normal(r); });
  EXPECT_LT(kolmogorov_smirnov(z, [](double x) { return 0.5 * std::erfc(-x / M_SQRT2); }), 1.95);
  // The tail layer: P(|z| > r) = 2.58e-4, about 52 draws.
  const double beyond = static_cast<double>(std::count_if(
      z.begin(), z.end(), [](double v) { return std::fabs(v) > detail::kNormalTailStart; }));
  EXPECT_NEAR(beyond, n * 2.5808e-4, 5 * std::sqrt(n * 2.5808e-4));

  const auto e = sample(22, n, [](SampleRng& r) { return draw_standard_exponential(r); });
  EXPECT_LT(kolmogorov_smirnov(e, [](double x) { return -std::expm1(-x); }), 1.95);
  const double far = static_cast<double>(std::count_if(
      e.begin(), e.end(), [](double v) { return v > detail::kExponentialTailStart; }));
  EXPECT_NEAR(far, n * std::exp(-7.69711747013105), 5 * std::sqrt(n * 4.54e-4));
}

TEST(Gamma, DeviatesFollowTheGammaLawAboveAndBelowShapeOne) {
  for (double shape : {0.05, 0.3, 1.0, 4.5, 200.0}) {
    const auto g = sample(30, 100000, [shape](SampleRng& r) { return draw_gamma(r, shape, 2); });
    const boost::math::gamma_distribution<> law(shape, 2);
    EXPECT_LT(kolmogorov_smirnov(g, [&](double x) { return boost::math::cdf(law, x); }), 1.95)
        << shape;
  }
}

// Beta(a, a) at a small shape puts a ln 99 of its mass inside (0.01, 0.99) and half of it below
// 0.5; at these shapes both gamma draws underflow for a quarter to all of the pairs.
TEST(Beta, TinyShapesLandNearZeroOrOneAsTheLawPutsThem) {
  constexpr int n = 100000;
  for (double a : {1e-3, 1e-4, 1e-6, 1e-300}) {
    const auto x = sample(31, n, [a](SampleRng& r) { return draw_beta(r, a, a); });
    const double inside = static_cast<double>(
        std::count_if(x.begin(), x.end(), [](double v) { return v > 0.01 && v < 0.99; }));
    const double below =
        static_cast<double>(std::count_if(x.begin(), x.end(), [](double v) { return v < 0.5; }));
    const double p = a * std::log(99);
    EXPECT_NEAR(inside, n * p, 5 * std::sqrt(n * p * (1 - p)) + 1) << a;
    EXPECT_NEAR(below, n / 2.0, 5 * std::sqrt(n / 4.0)) << a;
  }
}

// Where the two gamma draws do not both underflow, a beta draw is their share of the sum, bit
// for bit, and either way it reads the generator as the two gamma draws do.
TEST(Beta, DrawsAreTheGammaShareWhereTheGammasDoNotBothUnderflow) {
  for (auto [alpha, beta] : {std::pair{0.5, 3.0}, {3.0, 2.0}, {2e-3, 3e-3}, {1e-3, 0.7}}) {
    SampleRng rng = rng_from_seed(32), twin = rng_from_seed(32);
    int underflows = 0;
    for (int i = 0; i < 10000; ++i) {
      const double drawn = draw_beta(rng, alpha, beta);
      const double x = draw_gamma(twin, alpha, 1), y = draw_gamma(twin, beta, 1);
      if (x + y > 0)
        ASSERT_EQ(drawn, x / (x + y)) << alpha << ", " << beta << " at " << i;
      else
        ++underflows;
    }
    EXPECT_EQ(rng.next_u64(), twin.next_u64());
    EXPECT_EQ(underflows > 0, alpha < 0.01 && beta < 0.01) << alpha << ", " << beta;
  }
}

// For a discrete law the share of draws at or below each count near the mean, within 5
// standard errors, on both sides of the method switch at rate 12.
TEST(Poisson, CountsFollowThePoissonLawOnBothMethods) {
  constexpr int n = 100000;
  for (double rate : {0.5, 3.5, 11.99, 12.0, 30.5, 1000.0, 1e6}) {
    auto x = sample(40, n, [rate](SampleRng& r) { return draw_poisson(r, rate); });
    std::sort(x.begin(), x.end());
    const boost::math::poisson_distribution<> law(rate);
    for (double sd : {-2.0, -1.0, 0.0, 1.0, 2.0}) {
      const double k = std::floor(rate + sd * std::sqrt(rate));
      if (k < 0) continue;
      const double p = boost::math::cdf(law, k);
      const double share =
          static_cast<double>(std::upper_bound(x.begin(), x.end(), k) - x.begin()) / n;
      EXPECT_NEAR(share, p, 5 * std::sqrt(p * (1 - p) / n) + 1e-9) << rate << " at " << k;
    }
  }
}

// The first three draws with seed 42, frozen: any change to the generator, the tables or a
// kind's order of reads shows here.
TEST(SampleNoise, FrozenDrawsOfEveryKind) {
  auto d = [](double v) { return make_dirac(v).value(); };
  const struct {
    NoiseModel model;
    std::array<double, 3> draws;
  } cases[] = {
      {d(2.5), {2.5, 2.5, 2.5}},
      {make_gaussian(1, 2).value(), {1.9559624767020436, 3.6681412204636157, 0.57826663345793938}},
      {make_uniform(-1, 3).value(), {1.7275847692266857, 2.8011016306899359, 0.71006561142607882}},
      {make_log_normal(0.5, 0.4).value(),
       {1.9960944478669669, 2.8112472444178529, 1.5153604427820948}},
      {make_exponential(2).value(), {0.57268875509223749, 1.5006278264086841, 0.27888559762098086}},
      {make_gamma(0.5, 2).value(), {3.0524140751969133, 0.54814302987223829, 0.4674760278547766}},
      {make_beta(0.5, 3).value(),
       {0.30228913805288504, 0.0011001162686182777, 0.17404158083404919}},
      {make_weibull(1.5, 2).value(), {2.1894200786289786, 4.1613283931913791, 1.3551916505528609}},
      {make_rayleigh(1.5).value(), {2.2702860603523378, 3.6750034609069635, 1.5842886033134329}},
      {make_gumbel(-1, 2).value(), {0.9200785747305722, 4.9517246465339797, -0.67440352673191017}},
      {make_cauchy(2, 3).value(), {3.9290219869889813, 21.047904663394423, 1.3048002339110309}},
      {make_student_t(3, 1, 2).value(),
       {1.6462462183218012, 2.39824806085644, -0.56440902552569483}},
      {make_truncated_normal(0, 1, -0.5, 2).value(),
       {0.72095022417601851, 1.5892535553354143, 0.23893763333972637}},
      {make_truncated_normal(0, 1, 40, 41).value(),
       {40.028606358379356, 40.074914519402867, 40.013933157358849}},
      {make_poisson(3.5).value(), {5, 4, 6}},
      {make_poisson(150.25).value(), {156, 166, 147}},
      {make_binomial(20, 0.3).value(), {6, 8, 4}},
      {make_bootstrap({-1, 0.5, 2, 7}).value(), {-1, 2, -1}},
      {make_mixture({1, 3}, {make_gaussian(-2, 1).value(), make_exponential(1).value()}).value(),
       {3.0012556528173682, 0.98714387150890359, 0.16247054277469594}},
  };
  for (const auto& c : cases) {
    SampleRng rng = rng_from_seed(42);
    for (double expected : c.draws)
      EXPECT_DOUBLE_EQ(sample_noise(c.model, rng), expected) << noise_model_text(c.model);
  }
}

}  // namespace
}  // namespace tolvar
