#include "noise/noise_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/noise_residuals.hpp"
#include "noise_draws.hpp"

namespace tolvar {
namespace {

const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::draws;

std::string outcome(const Result<NoiseModel>& result) {
  return result ? "ok" : result.error().message();
}

const noise::Gaussian& gaussian_of(const NoiseModel& model) {
  return std::get<noise::Gaussian>(model.kind);
}
const noise::Mixture& mixture_of(const NoiseModel& model) {
  return std::get<noise::Mixture>(model.kind);
}

TEST(NoiseFits, ChecksReportTheFirstFailure) {
  const std::vector<double> one = {1}, two = {1, 2}, bad = {1, kNaN, kInf};
  const struct {
    std::function<Result<NoiseModel>()> fit;
    const char* message;
  } cases[] = {
      {[&] { return fit_gaussian(one); },
       "could not fit a Gaussian MLE model: need at least 2 samples, got 1"},
      {[&] { return fit_gaussian({}); },
       "could not fit a Gaussian MLE model: need at least 2 samples, got 0"},
      {[&] { return fit_gaussian(bad); },
       "could not fit a Gaussian MLE model: sample 1 is not finite: NaN"},
      {[&] { return fit_bootstrap({}); },
       "invalid Bootstrap noise model: residuals must be non-empty"},
      {[&] { return fit_bootstrap(bad); },
       "invalid Bootstrap noise model: every residual must be finite, found NaN"},
      // The empty sample is reported before the bound.
      {[&] { return fit_bootstrap_reservoir({}, 0); },
       "could not fit a bootstrap reservoir model: need at least one sample"},
      {[&] { return fit_bootstrap_reservoir(one, 0); },
       "could not fit a bootstrap reservoir model: max_samples must be positive"},
      {[&] { return fit_bootstrap_reservoir(bad, 3); },
       "invalid Bootstrap noise model: every residual must be finite, found NaN"},
      {[&] { return fit_gaussian_mixture(two, 0, 10); },
       "could not fit a Gaussian mixture model: need at least one component"},
      {[&] { return fit_gaussian_mixture(two, 3, 10); },
       "could not fit a Gaussian mixture model: need at least 3 samples for 3 components, got 2"},
      {[&] { return fit_gaussian_mixture({}, std::numeric_limits<std::uint64_t>::max(), 1); },
       "could not fit a Gaussian mixture model: need at least 18446744073709551615 samples for "
       "18446744073709551615 components, got 0"},
      {[&] { return fit_gaussian_mixture(bad, 1, 10); },
       "could not fit a Gaussian mixture model: sample 1 is not finite: NaN"},
      // Only an overflowing sum makes a Gaussian fit fail its constructor.
      {[&] {
         return fit_gaussian(std::vector<double>{1e308, 1e308});
       },
       "invalid Gaussian noise model: mean must be finite, got inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.fit()), c.message);
}

TEST(NoiseFits, GaussianIsTheMaximumLikelihoodFitWithTheUnbiasedSpread) {
  const NoiseModel fit = fit_gaussian(std::vector<double>{1, 2, 3, 4}).value();
  EXPECT_EQ(gaussian_of(fit).mean, 2.5);
  EXPECT_EQ(gaussian_of(fit).std_dev, std::sqrt(5.0 / 3.0));
  EXPECT_EQ(gaussian_of(fit_gaussian(std::vector<double>{5, 5}).value()).std_dev, 0.0);

  const auto sample = draws(make_gaussian(3, 2).value(), 7, 100000);
  const NoiseModel fit_of_draws = fit_gaussian(sample).value();
  const auto& recovered = gaussian_of(fit_of_draws);
  EXPECT_NEAR(recovered.mean, 3, 5 * 2 / std::sqrt(1e5));
  EXPECT_NEAR(recovered.std_dev, 2, 5 * 2 / std::sqrt(2e5));
}

TEST(NoiseFits, BootstrapKeepsTheSampleInOrder) {
  const std::vector<double> sample = {0.5, -1, 2, 0.5};
  EXPECT_EQ(std::get<noise::Bootstrap>(fit_bootstrap(sample)->kind).residuals, sample);
  for (std::uint64_t bound : {4, 5, 1000})
    EXPECT_EQ(std::get<noise::Bootstrap>(fit_bootstrap_reservoir(sample, bound)->kind).residuals,
              sample);
}

// The reservoir's generator has a fixed key: the same sample and bound give the same subset
// on every run, pinned here, and the subset is a uniform choice.
TEST(NoiseFits, ReservoirIsAFixedUniformSubset) {
  std::vector<double> indices(10);
  std::iota(indices.begin(), indices.end(), 0.0);
  auto kept = [](const Result<NoiseModel>& fit) {
    return std::get<noise::Bootstrap>(fit.value().kind).residuals;
  };
  EXPECT_EQ(kept(fit_bootstrap_reservoir(indices, 3)), (std::vector<double>{0, 3, 7}));

  // A value that is not retained is never checked.
  std::vector<double> with_nan = indices;
  with_nan[2] = kNaN;
  EXPECT_EQ(kept(fit_bootstrap_reservoir(with_nan, 3)), (std::vector<double>{0, 3, 7}));

  // Each of n indices is retained with probability k / n: in 2000 of 100000 indices, the mean
  // retained index lies within 5 standard errors of the middle.
  indices.resize(100000);
  std::iota(indices.begin(), indices.end(), 0.0);
  const auto subset = kept(fit_bootstrap_reservoir(indices, 2000));
  ASSERT_EQ(subset.size(), 2000u);
  EXPECT_EQ(kept(fit_bootstrap_reservoir(indices, 2000)), subset);
  const double mean = std::accumulate(subset.begin(), subset.end(), 0.0) / 2000;
  EXPECT_NEAR(mean, 49999.5, 5 * 100000 / std::sqrt(12 * 2000.0));
  auto sorted = subset;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // Later indices are retained as often as early ones: the last tenth holds about a tenth.
  const auto late = std::count_if(subset.begin(), subset.end(), [](double i) { return i >= 9e4; });
  EXPECT_NEAR(static_cast<double>(late), 200, 5 * std::sqrt(2000 * 0.1 * 0.9));
}

TEST(NoiseFits, MixtureStartsFromSortedChunks) {
  // One component without iterations: the sample mean and the population spread.
  const NoiseModel one = fit_gaussian_mixture(std::vector<double>{4, 1, 3, 2}, 1, 0).value();
  EXPECT_EQ(mixture_of(one).weights, std::vector<double>{1.0});
  EXPECT_EQ(mixture_of(one).total, 1.0);
  EXPECT_EQ(gaussian_of(mixture_of(one).components[0]).mean, 2.5);
  EXPECT_EQ(gaussian_of(mixture_of(one).components[0]).std_dev, std::sqrt(1.25));
  // The spread is floored at sqrt(1e-6).
  const NoiseModel flat = fit_gaussian_mixture(std::vector<double>{2, 2}, 1, 0).value();
  EXPECT_EQ(gaussian_of(mixture_of(flat).components[0]).std_dev, std::sqrt(1e-6));

  // As many components as samples: a point each; the last chunk takes the remainder.
  const NoiseModel points = fit_gaussian_mixture(std::vector<double>{3, 1, 2}, 3, 0).value();
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(gaussian_of(mixture_of(points).components[j]).mean, j + 1.0);
    EXPECT_EQ(gaussian_of(mixture_of(points).components[j]).std_dev, std::sqrt(1e-6));
  }
  const NoiseModel chunks = fit_gaussian_mixture(std::vector<double>{5, 4, 3, 2, 1}, 2, 0).value();
  EXPECT_EQ(gaussian_of(mixture_of(chunks).components[0]).mean, 1.5);
  EXPECT_EQ(gaussian_of(mixture_of(chunks).components[1]).mean, 4.0);
  EXPECT_EQ(mixture_of(chunks).weights, (std::vector<double>{0.5, 0.5}));
}

TEST(NoiseFits, MixtureRecoversTwoSeparatedComponents) {
  // 30% from N(-4, 1) and 70% from N(3, 0.5), interleaved.
  const NoiseModel truth =
      make_mixture({3, 7}, {make_gaussian(-4, 1).value(), make_gaussian(3, 0.5).value()}).value();
  const int n = 40000;
  const auto sample = draws(truth, 11, n);
  const NoiseModel fit = fit_gaussian_mixture(sample, 2, 200).value();
  const auto& m = mixture_of(fit);
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_NEAR(m.weights[0], 0.3, 5 * std::sqrt(0.21 / n));
  EXPECT_NEAR(m.weights[1], 0.7, 5 * std::sqrt(0.21 / n));
  EXPECT_NEAR(m.total, 1.0, 1e-12);
  EXPECT_NEAR(gaussian_of(m.components[0]).mean, -4, 5 * 1 / std::sqrt(0.3 * n));
  EXPECT_NEAR(gaussian_of(m.components[0]).std_dev, 1, 5 * 1 / std::sqrt(0.6 * n));
  EXPECT_NEAR(gaussian_of(m.components[1]).mean, 3, 5 * 0.5 / std::sqrt(0.7 * n));
  EXPECT_NEAR(gaussian_of(m.components[1]).std_dev, 0.5, 5 * 0.5 / std::sqrt(1.4 * n));
  // Converged well before a huge bound: the bound costs nothing by itself.
  const NoiseModel unbounded =
      fit_gaussian_mixture(sample, 2, std::numeric_limits<std::uint64_t>::max()).value();
  EXPECT_EQ(gaussian_of(mixture_of(unbounded).components[1]).mean,
            gaussian_of(m.components[1]).mean);
}

TEST(NoiseFits, MixtureDropsComponentsWithoutWeight) {
  // Three components for two clusters: the middle chunk straddles both, and its weight falls
  // by a factor of thousands each iteration. It is left out; the others are not renormalised.
  std::vector<double> sample(500, 0.0);
  sample.resize(1000, 10.0);
  const NoiseModel fit = fit_gaussian_mixture(sample, 3, 2).value();
  const auto& m = mixture_of(fit);
  ASSERT_EQ(m.components.size(), 2u);
  EXPECT_EQ(gaussian_of(m.components[0]).mean, 0.0);
  EXPECT_NEAR(gaussian_of(m.components[1]).mean, 10.0, 1e-9);
  EXPECT_LT(m.total, 1 - 1e-8);
  EXPECT_EQ(m.total, m.weights[0] + m.weights[1]);
}

TEST(NoiseResiduals, PairsUnderEachInteraction) {
  using V = std::vector<double>;
  constexpr auto kAdd = NoiseInteraction::Additive, kMul = NoiseInteraction::Multiplicative;
  auto outcome = [](V truth, V sensor,
                    NoiseInteraction interaction) -> std::variant<V, std::string> {
    auto r = noise_residuals(truth, sensor, interaction);
    if (!r) return r.error().message();
    return *r;
  };
  using Outcome = std::variant<V, std::string>;
  EXPECT_EQ(outcome({1, 2}, {1.5, 2.5}, kAdd), Outcome(V{0.5, 0.5}));
  EXPECT_EQ(outcome({0, 2}, {1, 3}, kMul), Outcome(V{1.5}));
  // Truths below 1e-9 in magnitude, and NaN, are skipped; nothing is tested for finiteness.
  EXPECT_EQ(outcome({1e-9, -1e-9, 9.9e-10, kNaN, 2}, {1e-9, 1e-9, 1, 1, kInf}, kMul),
            Outcome(V{1, -1, kInf}));
  EXPECT_EQ(outcome({kInf}, {1}, kAdd), Outcome(V{-kInf}));

  const std::string prefix = "could not fit a residual computation model: ";
  EXPECT_EQ(outcome({1}, {1, 2}, kAdd),
            Outcome(prefix + "ground truth has 1 points but the sensor has 2"));
  EXPECT_EQ(outcome({}, {}, kMul), Outcome(prefix + "need at least one calibration pair"));
  EXPECT_EQ(outcome({0, -1e-10}, {1, 2}, kMul),
            Outcome(prefix +
                    "every ground-truth value is zero, so no multiplicative residual is defined"));
}

}  // namespace
}  // namespace tolvar
