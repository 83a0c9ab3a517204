#pragma once
// A covariance matrix adaptation evolution strategy over a box of inputs, maximising an
// objective that scores a whole generation in one call. Deterministic: its normal variates come
// from its own stream seeded by the settings, and every rounding is in a fixed order, so equal
// arguments give equal results.
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "synthesis/cmaes/cma_helpers.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// One score per candidate, in candidate order (larger is better), or the error that stopped
// the scoring.
using BatchObjective =
    std::function<Result<std::vector<double>>(std::span<const std::vector<double>> candidates)>;

// The constants of a search over n coordinates with the configured population (0 for the
// default size 4 + floor(3 ln max(n, 1))).
struct CmaStrategy {
  std::size_t lambda = 0;  // candidates per generation
  std::size_t mu = 0;      // the best of them recombined: floor(lambda / 2), at least 1
  CmaWeights weights;
  double c_sigma = 0, d_sigma = 0, c_c = 0, c_1 = 0, c_mu = 0;
  double chi_n = 0;              // the expected length of an n-dimensional standard normal
  double h_sigma_threshold = 0;  // (1.4 + 2 / (n + 1)) chi_n
};
CmaStrategy cma_strategy(std::size_t n, std::uint64_t population);
// The candidates per generation: the configured population, or the default size for n.
std::uint64_t cma_population(std::size_t n, std::uint64_t population);

// Throws MemoryRefused when a search over n coordinates with the configured population, its
// covariance and its candidates, does not fit in memory; a caller that fills vectors over the
// inputs before the search asks first.
void require_cma_memory(std::size_t n, std::uint64_t population);

struct CmaOutcome {
  std::vector<double> best;
  double score = 0;
};

// Starts from `start` clamped into `box` with the identity covariance and runs up to
// settings.max_generations generations, stopping early once the step size falls below a
// positive settings.tol_step. Returns the best candidate scored (the start point if none beat
// it). Fails (context "cma_es_batched") when the start point gets no score or a score that is
// not finite, or a generation gets the wrong number of scores; an objective error is returned
// as it is. The settings are used as given, unchecked, except that a search whose population
// and covariance do not fit in memory throws MemoryRefused before anything is scored.
Result<CmaOutcome> cma_es_batched(const BatchObjective& objective, std::span<const double> start,
                                  const Bounds& box, const CmaSettings& settings);

}  // namespace tolvar
