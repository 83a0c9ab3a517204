#include "synthesis/smooth/soft_extrema.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The extremes skip NaN (a comparison with NaN is false) and keep the first of equal values.
double nan_skipping_least(std::span<const double> values) {
  double least = kInf;
  for (double v : values)
    if (v < least) least = v;
  return least;
}
double nan_skipping_greatest(std::span<const double> values) {
  double greatest = -kInf;
  for (double v : values)
    if (v > greatest) greatest = v;
  return greatest;
}

double log_sum_exp_min(std::span<const double> values, double k) {
  const double m = nan_skipping_least(values);
  if (!std::isfinite(m) || !valid_temperature(k)) return m;
  double sum = -0.0;
  for (double v : values) sum += std::exp(-k * (v - m));
  return m - std::log(sum) / k;
}

double log_sum_exp_max(std::span<const double> values, double k) {
  const double m = nan_skipping_greatest(values);
  if (!std::isfinite(m) || !valid_temperature(k)) return m;
  double sum = -0.0;
  for (double v : values) sum += std::exp(k * (v - m));
  return m + std::log(sum) / k;
}

// The mean kind. For the minimum: the geometric mean when every operand is positive, else the
// sum of the non-positive operands over the count, +inf operands left out of the count. The
// maximum mirrors it on the negative side. Sums start from -0, so an empty one is -0.
template <bool Max>
double mean_extreme(std::span<const double> values) {
  const double far = Max ? -kInf : kInf;  // the operand that does not count
  std::size_t count = 0;
  bool all_beyond_zero = true;  // all positive for the minimum, all negative for the maximum
  double near_sum = -0.0;       // the operands on the other side of zero, zero included
  for (double v : values) {
    if (v != far) ++count;
    if (!(Max ? v < 0 : v > 0)) all_beyond_zero = false;
    if (Max ? v >= 0 : v <= 0) near_sum += v;
  }
  if (count == 0) return far;
  if (!all_beyond_zero) return near_sum / static_cast<double>(count);
  double log_sum = -0.0;
  for (double v : values)
    if (v != far) log_sum += std::log(Max ? -v : v);
  const double mean = std::exp(log_sum / static_cast<double>(count));
  return Max ? -mean : mean;
}

}  // namespace

double soft_min_slice(std::span<const double> values, SoftKind kind, double temperature) {
  if (kind == SoftKind::LogSumExp) return log_sum_exp_min(values, temperature);
  return mean_extreme<false>(values);
}

double soft_max_slice(std::span<const double> values, SoftKind kind, double temperature) {
  if (kind == SoftKind::LogSumExp) return log_sum_exp_max(values, temperature);
  return mean_extreme<true>(values);
}

double soft_min_pair(double x, double y, SoftKind kind, double temperature) {
  const std::array<double, 2> pair = {x, y};
  return soft_min_slice(pair, kind, temperature);
}

double soft_max_pair(double x, double y, SoftKind kind, double temperature) {
  const std::array<double, 2> pair = {x, y};
  return soft_max_slice(pair, kind, temperature);
}

double fold_soft_min(double prefix, double value, double temperature) {
  const double w = std::isnan(prefix) ? value : (value < prefix ? value : prefix);
  if (!std::isfinite(w)) return w;
  return w -
         std::log(std::exp(-temperature * (prefix - w)) + std::exp(-temperature * (value - w))) /
             temperature;
}

void softmax_weights(std::span<const double> values, bool is_max, double temperature,
                     std::span<double> weights) {
  const double scale = is_max ? temperature : -temperature;
  double top = -kInf;
  for (double v : values)
    if (v * scale > top) top = v * scale;
  if (!std::isfinite(top)) {
    for (double& w : weights) w = 0;
    return;
  }
  double sum = -0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    weights[i] = std::exp(values[i] * scale - top);
    sum += weights[i];
  }
  for (double& w : weights) w /= sum;
}

}  // namespace tolvar
