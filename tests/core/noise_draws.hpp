#pragma once
// Draws from a noise model for the tests that check samples against the model they came from.
#include <cstdint>
#include <vector>

#include "noise/sample_noise.hpp"
#include "random/sample_rng.hpp"

namespace tolvar::testing {

// `count` draws from `model`, from a generator seeded with `seed`.
inline std::vector<double> draws(const NoiseModel& model, std::uint64_t seed, int count) {
  SampleRng rng = rng_from_seed(seed);
  std::vector<double> values(count);
  for (double& v : values) v = sample_noise(model, rng);
  return values;
}

}  // namespace tolvar::testing
