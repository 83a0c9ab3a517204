#pragma once
// The settings of the statistical checks, with their defaults.
#include <cstdint>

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

// Rare-event estimates by adaptive splitting.
struct RareEventConfig {
  std::uint64_t particles = 4096;
  double margin = 0.0;
  std::uint64_t seed = 42;
};

}  // namespace tolvar
