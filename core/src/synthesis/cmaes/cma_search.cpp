/*
 * Runs a batched CMA-ES maximisation. cma_strategy derives the population and learning rates from
 * n, and cma_es_batched first scores the clamped start point. Each generation then decomposes the
 * covariance, samples lambda steps from the normal stream, clamps the candidates into the box and
 * scores them in one objective call. The ranked steps update the mean, the step-size path and step
 * size, then the covariance path and covariance, in that order, because each update reads what the
 * previous one produced. The best candidate scored is kept apart from the mean, which is never
 * scored.
 */
#include "synthesis/cmaes/cma_search.hpp"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "synthesis/cmaes/normal_stream.hpp"
#include "synthesis/numerics/identity_matrix.hpp"
#include "synthesis/numerics/matrix.hpp"
#include "synthesis/numerics/symmetric_eigen.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"

namespace tolvar {

namespace {

EngineError search_error(std::string message) {
  return EngineError::invalid_config(std::move(message), "cma_es_batched");
}

double euclidean_norm(std::span<const double> v) { return std::sqrt(dot(v, v)); }

// What a search over n coordinates holds at once: the covariance, its eigenvectors and a working
// copy, and a step and a candidate (and their scores) per member of the population.
std::uint64_t search_bytes(std::uint64_t n, std::uint64_t lambda) {
  // Three n-by-n matrices, plus 2n + 2 values per member, all counted in doubles; saturation keeps
  // an overflowing count at the maximum so the memory check refuses it.
  const std::uint64_t matrices = saturating_mul(3, saturating_mul(n, n));
  const std::uint64_t members = saturating_mul(lambda, saturating_add(saturating_mul(2, n), 2));
  return saturating_mul(saturating_add(matrices, members), sizeof(double));
}

}  // namespace

std::uint64_t cma_population(std::size_t n, std::uint64_t population) {
  return population != 0
             ? population
             : 4 + std::uint64_t(std::floor(3.0 * std::log(double(std::max<std::size_t>(n, 1)))));
}

void require_cma_memory(std::size_t n, std::uint64_t population) {
  const std::uint64_t lambda = cma_population(n, population);
  require_memory(search_bytes(n, lambda), "a CMA-ES search over {} inputs with a population of {}",
                 n, lambda);
}

CmaStrategy cma_strategy(std::size_t n, std::uint64_t population) {
  CmaStrategy s;
  s.lambda = std::size_t(cma_population(n, population));
  // Half the population rounded down but never 0, so a population of 1 still recombines its one
  // candidate.
  s.mu = std::max<std::size_t>(s.lambda / 2, 1);
  s.weights = cma_weights(s.mu);
  const double mu_eff = s.weights.mu_eff;
  const double nf = double(n);
  s.c_sigma = (mu_eff + 2.0) / (nf + mu_eff + 5.0);
  s.d_sigma = 1.0 + 2.0 * std::max(0.0, std::sqrt((mu_eff - 1.0) / (nf + 1.0)) - 1.0) + s.c_sigma;
  s.c_c = (4.0 + mu_eff / nf) / (nf + 4.0 + 2.0 * mu_eff / nf);
  s.c_1 = 2.0 / ((nf + 1.3) * (nf + 1.3) + mu_eff);
  s.c_mu = std::min(1.0 - s.c_1,
                    2.0 * (mu_eff - 2.0 + 1.0 / mu_eff) / ((nf + 2.0) * (nf + 2.0) + mu_eff));
  s.chi_n = std::sqrt(nf) * (1.0 - 1.0 / (4.0 * nf) + 1.0 / (21.0 * nf * nf));
  s.h_sigma_threshold = (1.4 + 2.0 / (nf + 1.0)) * s.chi_n;
  return s;
}

Result<CmaOutcome> cma_es_batched(const BatchObjective& objective, std::span<const double> start,
                                  const Bounds& box, const CmaSettings& settings) {
  const std::size_t n = start.size();
  require_cma_memory(n, settings.population);
  const CmaStrategy s = cma_strategy(n, settings.population);
  std::vector<double> mean(start.begin(), start.end());
  clamp_to_box(box, mean);

  CmaOutcome outcome;
  outcome.best = mean;
  {
    const std::vector<double> scores =
        TRY(objective(std::span<const std::vector<double>>(&outcome.best, 1)));
    if (scores.empty())
      return fail(search_error("the batch objective returned no score for the start point"));
    if (!std::isfinite(scores[0]))
      return fail(search_error("the objective is not finite at the start point"));
    outcome.score = scores[0];
  }
  if (settings.max_generations == 0) return outcome;

  const std::vector<double>& weights = s.weights.weights;
  const double mu_eff = s.weights.mu_eff;
  const double path_sigma_gain = std::sqrt(s.c_sigma * (2.0 - s.c_sigma) * mu_eff);
  const double path_c_gain = std::sqrt(s.c_c * (2.0 - s.c_c) * mu_eff);
  Matrix c = identity_matrix(n);
  std::vector<double> path_sigma(n, 0.0), path_c(n, 0.0), z(n), y_w(n);
  std::vector<double> scale(n), inverse_scale(n);
  double sigma = settings.initial_step;
  CmaNormalStream stream(settings.seed);

  std::vector<std::vector<double>> candidates(s.lambda);
  std::vector<RankedStep> ranked(s.lambda);
  for (std::uint64_t g = 0; g < settings.max_generations; ++g) {
    const SymmetricEigen eigen = TRY(symmetric_eigen(c));
    for (std::size_t i = 0; i < n; ++i) {
      const double value = eigen.values[i];
      scale[i] = value > 0 ? std::sqrt(value) : 0.0;  // a NaN eigenvalue counts as 0
      // A zero scale gets a zero inverse, so a degenerate direction drops out of the whitened path
      // instead of dividing by zero.
      inverse_scale[i] = scale[i] > 0 ? 1.0 / scale[i] : 0.0;
    }

    for (std::size_t k = 0; k < s.lambda; ++k) {
      for (double& e : z) e = stream.normal();
      ranked[k].step = eigen_scaled_product(eigen.vectors, scale, z);
      std::vector<double>& x = candidates[k];
      x.resize(n);
      // The fma rounds sigma * step + mean once, so the candidate repeats to the bit.
      for (std::size_t j = 0; j < n; ++j) x[j] = std::fma(sigma, ranked[k].step[j], mean[j]);
      clamp_to_box(box, x);
    }

    const std::vector<double> scores = TRY(objective(candidates));
    if (scores.size() != s.lambda)
      return fail(search_error(fmt::format(
          "the batch objective returned {} scores for {} candidates", scores.size(), s.lambda)));
    for (std::size_t k = 0; k < s.lambda; ++k) {
      // A strict > keeps the earliest of equal scores and never lets a NaN score replace the best.
      if (scores[k] > outcome.score) {
        outcome.best = candidates[k];
        outcome.score = scores[k];
      }
      ranked[k].score = scores[k];
    }
    rank_by_score(ranked);

    const std::size_t selected = std::min(s.mu, ranked.size());
    for (std::size_t j = 0; j < n; ++j) {
      double sum = -0.0;
      for (std::size_t i = 0; i < selected; ++i) sum += weights[i] * ranked[i].step[j];
      y_w[j] = sum;
    }
    // The mean moves by the unclamped weighted step, so it can leave the box even though every
    // candidate was clamped.
    for (std::size_t j = 0; j < n; ++j) mean[j] = mean[j] + sigma * y_w[j];

    const std::vector<double> whitened = eigen_scaled_product(eigen.vectors, inverse_scale, y_w);
    for (std::size_t j = 0; j < n; ++j)
      path_sigma[j] = (1.0 - s.c_sigma) * path_sigma[j] + path_sigma_gain * whitened[j];
    const double path_sigma_norm = euclidean_norm(path_sigma);
    // sigma grows when the path is longer than chi_n and shrinks when it is shorter; a path norm
    // equal to chi_n leaves it unchanged.
    sigma = sigma * std::exp((path_sigma_norm / s.chi_n - 1.0) * s.c_sigma / s.d_sigma);
    if (settings.tol_step > 0 && sigma < settings.tol_step) break;

    // Corrects for the path starting at zero: for g = 0 this is sqrt(1 - (1 - c_sigma)^2), and it
    // tends to 1 as generations pass.
    const double damping = std::sqrt(1.0 - std::pow(1.0 - s.c_sigma, double(2 * (g + 1))));
    // With h_sigma = 0 a long step-size path stalls the covariance path, and a then adds back part
    // of the c_1 weight that the stalled rank-one term drops.
    const double h_sigma = path_sigma_norm / damping < s.h_sigma_threshold ? 1.0 : 0.0;
    const double gain = h_sigma * path_c_gain;
    for (std::size_t j = 0; j < n; ++j) path_c[j] = (1.0 - s.c_c) * path_c[j] + gain * y_w[j];
    const double a = (1.0 - h_sigma) * s.c_1 * s.c_c * (2.0 - s.c_c) + (1.0 - s.c_1 - s.c_mu);
    update_covariance(c, path_c, weights, a, s.c_1, s.c_mu, ranked);
  }
  return outcome;
}

}  // namespace tolvar
