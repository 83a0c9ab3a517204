#pragma once
// The host side of GPU splitting: after every pass it picks the next level from the scores,
// multiplies the estimate by the fraction that reaches it, and assigns each particle below it a
// survivor to copy. The device only simulates; this part decides, so it runs without a device.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace tolvar::gpu {

// The (N/2)-th highest score under the total order of floats (the highest when N < 2).
float splitting_level(std::span<const float> z);

// Particle i's survivor for round `round`: itself when z[i] >= level, otherwise one of the
// particles at or above the level, drawn uniformly in ascending particle order from a generator
// seeded with round * 2^40 + seed. Everyone keeps itself when no score reaches the level.
std::vector<std::uint32_t> assign_survivors(std::span<const float> z, float level,
                                            std::uint32_t round, std::uint32_t seed);

struct SplittingOutcome {
  double violation_probability = 0;
  std::uint32_t levels = 0;  // resampling rounds done
};

// One resampling pass on the device: the new scores after particles copy their survivors.
using ResamplePass = std::function<Result<std::vector<float>>(
    std::span<const std::uint32_t> assignment, std::uint32_t round, float level)>;

// The rounds from the scores of the first roll until the level reaches the margin, every
// particle reaches the level, or limits::kMaxSplittingRounds rounds are done. A NaN score ends the
// run with the same splitting error as on the processor, naming the first such particle and the
// round.
Result<SplittingOutcome> run_splitting_rounds(std::vector<float> z, float margin,
                                              std::uint32_t seed, const ResamplePass& resample);

}  // namespace tolvar::gpu
