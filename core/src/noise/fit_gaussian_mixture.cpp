// Expectation-maximisation for a one-dimensional Gaussian mixture. The steps, the order of every
// sum and the constants are fixed, so a fit repeats to the last bit on any machine.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "noise/fit_checks.hpp"
#include "noise/noise_checks.hpp"
#include "noise/noise_fit.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr const char* kModel = "Gaussian mixture";
// Variances are held at least this high, so that no component collapses onto one point.
constexpr double kVarianceFloor = 1e-6;
// A component whose responsibilities sum below this is left as it was for the iteration.
constexpr double kEmptyComponent = 1e-9;
// Iterations stop once no mean or variance moves by this much.
constexpr double kConverged = 1e-6;
// Components with at most this weight are left out of the fitted mixture.
constexpr double kNegligibleWeight = 1e-6;
constexpr double kLogSqrtTwoPi = 0.9189385332046727;

struct Components {
  std::vector<double> weight, mean, variance;
};

// Component j starts from the j-th of k equal chunks of the sorted sample; the last chunk takes
// the remainder. Every chunk holds a value, since n >= k.
Components initial_components(std::span<const double> samples, std::size_t k) {
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size(), chunk = n / k;
  Components c{std::vector<double>(k, 1.0 / static_cast<double>(k)), std::vector<double>(k),
               std::vector<double>(k)};
  for (std::size_t j = 0; j < k; ++j) {
    const std::size_t first = j * chunk, last = j + 1 == k ? n : first + chunk;
    const auto length = static_cast<double>(last - first);
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) sum += sorted[i];
    const double mean = sum / length;
    double squares = 0.0;
    for (std::size_t i = first; i < last; ++i) squares += (sorted[i] - mean) * (sorted[i] - mean);
    c.mean[j] = mean;
    c.variance[j] = std::max(squares / length, kVarianceFloor);
  }
  return c;
}

// The responsibilities of every component for every sample, component by component, so that
// the M-step reads each component's column in one pass. Sized once for all iterations.
class ResponsibilityTable {
 public:
  static Result<ResponsibilityTable> allocate(std::size_t n, std::size_t k) {
    if (k > std::numeric_limits<std::size_t>::max() / sizeof(double) / n) return too_large(n, k);
    try {
      return ResponsibilityTable(std::make_unique_for_overwrite<double[]>(n * k), n);
    } catch (const std::bad_alloc&) {
      return too_large(n, k);
    }
  }
  double* column(std::size_t j) { return cells_.get() + j * n_; }

 private:
  ResponsibilityTable(std::unique_ptr<double[]> cells, std::size_t n)
      : cells_(std::move(cells)), n_(n) {}
  static EngineError too_large(std::size_t n, std::size_t k) {
    return EngineError::fit(
        fmt::format("the responsibilities of {} samples for {} components do not fit in memory", n,
                    k),
        kModel);
  }
  std::unique_ptr<double[]> cells_;
  std::size_t n_;
};

// The largest of two changes; a NaN, once seen, stays, so that it never counts as converged.
double larger_change(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(a, b);
}

// E-step with the parameters at the start of the iteration: each sample's log-densities,
// weighted, normalised in the log domain against their largest (NaN ignored); a sample that no
// component explains at a finite level is shared out evenly.
void expectation(std::span<const double> samples, const Components& c, ResponsibilityTable& r) {
  const std::size_t k = c.mean.size();
  std::vector<double> log_weight(k), sigma(k), log_sigma(k), level(k);
  for (std::size_t j = 0; j < k; ++j) {
    log_weight[j] = std::log(c.weight[j]);
    sigma[j] = std::sqrt(c.variance[j]);
    log_sigma[j] = std::log(sigma[j]);
  }
  const double even = 1.0 / static_cast<double>(k);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < k; ++j) {
      const double z = (x - c.mean[j]) / sigma[j];
      level[j] = log_weight[j] - 0.5 * z * z - log_sigma[j] - kLogSqrtTwoPi;
      if (level[j] > top) top = level[j];
    }
    if (!std::isfinite(top)) {
      for (std::size_t j = 0; j < k; ++j) r.column(j)[i] = even;
      continue;
    }
    double sum = 0.0;
    for (std::size_t j = 0; j < k; ++j) sum += std::exp(level[j] - top);
    const double log_total = top + std::log(sum);
    for (std::size_t j = 0; j < k; ++j) r.column(j)[i] = std::exp(level[j] - log_total);
  }
}

// M-step, component by component; returns the largest move of a mean or a variance (the
// variance before flooring against the stored one).
double maximisation(std::span<const double> samples, Components& c, ResponsibilityTable& r) {
  const std::size_t n = samples.size();
  double change = 0.0;
  for (std::size_t j = 0; j < c.mean.size(); ++j) {
    const double* resp = r.column(j);
    double mass = 0.0, weighted = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      mass += resp[i];
      weighted += samples[i] * resp[i];
    }
    if (mass < kEmptyComponent) continue;
    const double mean = weighted / mass;
    double spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = samples[i] - mean;
      spread += d * d * resp[i];
    }
    const double variance = spread / mass;
    change = larger_change(change, std::fabs(mean - c.mean[j]));
    change = larger_change(change, std::fabs(variance - c.variance[j]));
    c.weight[j] = mass / static_cast<double>(n);
    c.mean[j] = mean;
    c.variance[j] = std::max(variance, kVarianceFloor);
  }
  return change;
}

}  // namespace

Result<NoiseModel> fit_gaussian_mixture(std::span<const double> samples, std::uint64_t components,
                                        std::uint64_t max_iters) {
  const std::size_t n = samples.size();
  if (components == 0) return fail(EngineError::fit("need at least one component", kModel));
  if (n < components)
    return fail(EngineError::fit(
        fmt::format("need at least {0} samples for {0} components, got {1}", components, n),
        kModel));
  TRY_STATUS(noise::all_samples_finite(samples, kModel));
  const auto k = static_cast<std::size_t>(components);
  Components c = initial_components(samples, k);
  if (max_iters > 0) {
    ResponsibilityTable table = TRY(ResponsibilityTable::allocate(n, k));
    for (std::uint64_t iteration = 0; iteration < max_iters; ++iteration) {
      TRY_STATUS(poll_stop());  // identical samples never meet the tolerance
      expectation(samples, c, table);
      if (maximisation(samples, c, table) < kConverged) break;
    }
  }
  std::vector<double> weights;
  std::vector<NoiseModel> gaussians;
  for (std::size_t j = 0; j < k; ++j) {
    if (!(c.weight[j] > kNegligibleWeight)) continue;
    weights.push_back(c.weight[j]);
    gaussians.push_back(TRY(make_gaussian(c.mean[j], std::sqrt(c.variance[j]))));
  }
  return make_mixture(std::move(weights), std::move(gaussians));
}

}  // namespace tolvar
