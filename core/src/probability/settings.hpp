#pragma once
// The settings of the statistical checks, with their defaults. They sit below every module that
// samples (the stream monitors, the statistics, the GPU) so that each may take them.
#include <cstdint>

#include "util/result.hpp"

namespace tolvar {

// The estimator of a binomial confidence interval.
enum class IntervalMethod : std::uint8_t {
  Wilson = 0,
  ClopperPearson = 1,
  Jeffreys = 2,
  AgrestiCoull = 3,
};

// Sampling-based checks: the number of draws (of particles, in the probabilistic stream node),
// the confidence level, the base of the seeds and the interval estimator.
struct SmcConfig {
  std::uint64_t samples = 10000;
  double confidence = 0.95;
  std::uint64_t seed = 42;
  IntervalMethod method = IntervalMethod::Wilson;
};

// The settings every sampled estimate needs: at least one sample and a confidence strictly
// between 0 and 1 (NaN fails).
Status check_smc_config(const SmcConfig& config);

// Rare-event estimates by adaptive splitting.
struct RareEventConfig {
  std::uint64_t particles = 4096;
  double margin = 0.0;
  std::uint64_t seed = 42;
};

// Wald's sequential probability ratio test: H0 (a sample succeeds with probability p0) against
// H1 (with p1), the tolerated error rates and the sample budget. Checked when a test runs.
struct SprtConfig {
  double p0 = 0;
  double p1 = 0;
  double alpha = 0.05;
  double beta = 0.05;
  std::uint64_t max_samples = 100000;
  std::uint64_t seed = 42;
};

// The Bayesian sequential test: the probability the hypotheses are split at, the Bayes factor
// that decides, the sample budget. Checked when a test runs.
struct BayesConfig {
  double threshold = 0;
  double bayes_factor = 100.0;
  std::uint64_t max_samples = 100000;
  std::uint64_t seed = 42;
};

}  // namespace tolvar
