/*
 * Supplies the arithmetic steps of the CMA-ES search: recombination weights, a product with an
 * eigen-decomposition scaled row by row, a best-first ranking of candidates and the in-place
 * covariance update. The ranking feeds update_covariance, which reads the steps in ranked order
 * against the weights that cma_weights returns.
 */
#include "synthesis/cmaes/cma_helpers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tolvar {

namespace {

// The IEEE total order as a signed integer.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  // A negative double has its 63 low bits flipped, so a larger magnitude gives a smaller key,
  // while a positive one keeps its bits; -0.0 maps to -1 and +0.0 to 0, so -0.0 ranks just below
  // +0.0.
  return bits ^ std::int64_t(std::uint64_t(bits >> 63) >> 1);
}

}  // namespace

CmaWeights cma_weights(std::size_t mu) {
  CmaWeights result;
  result.weights.resize(mu);
  // For mu = 2: top = ln 2.5 ≈ 0.916, the raw weights are 0.916 and 0.223, normalised to about
  // 0.804 and 0.196, and mu_eff ≈ 1.46.
  const double top = std::log(double(mu) + 0.5);
  double sum = -0.0;
  for (std::size_t i = 0; i < mu; ++i) {
    result.weights[i] = top - std::log(double(i + 1));
    sum += result.weights[i];
  }
  double squares = -0.0;
  for (double& w : result.weights) {
    w /= sum;
    squares += w * w;
  }
  result.mu_eff = 1.0 / squares;
  return result;
}

std::vector<double> eigen_scaled_product(const Matrix& vectors, std::span<const double> scales,
                                         std::span<const double> z) {
  std::vector<double> out(z.size(), 0.0);
  const std::size_t rows = std::min(vectors.size(), scales.size());
  for (std::size_t i = 0; i < rows; ++i) {
    const std::vector<double>& v = vectors[i];
    const std::size_t length = std::min(v.size(), z.size());
    if (length == 0) continue;
    const double d = dot(std::span(v).first(length), z) * scales[i];
    for (std::size_t j = 0; j < length; ++j) out[j] = v[j] * d + out[j];
  }
  return out;
}

void rank_by_score(std::span<RankedStep> steps) {
  std::stable_sort(steps.begin(), steps.end(), [](const RankedStep& a, const RankedStep& b) {
    // Comparing with > puts the largest key first, and stable_sort keeps candidate order among
    // equal keys.
    return total_order_key(a.score) > total_order_key(b.score);
  });
}

void update_covariance(Matrix& c, std::span<const double> path, std::span<const double> weights,
                       double a, double c1, double c_mu, std::span<const RankedStep> ranked) {
  const std::size_t count = std::min(ranked.size(), weights.size());
  const std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      double e = -0.0;
      for (std::size_t k = 0; k < count; ++k)
        e += (weights[k] * ranked[k].step[i]) * ranked[k].step[j];
      c[i][j] = ((path[i] * c1) * path[j] + c[i][j] * a) + e * c_mu;
    }
}

}  // namespace tolvar
