/*
 * Runs the host side of the splitting loop over the scores the device returns. splitting_level
 * picks a level from the scores and count_at_or_above gives the fraction that reaches it.
 * assign_survivors maps each particle below the level to a survivor, and the ResamplePass callback
 * returns the new scores. run_splitting_rounds multiplies these fractions into the estimate and
 * rejects NaN scores after every pass.
 */
#include "gpu/splitting_schedule.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "random/sample_rng.hpp"
#include "random/uniform.hpp"
#include "util/limits.hpp"
#include "util/stop_request.hpp"

namespace tolvar::gpu {
namespace {

// Orders floats totally: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // For negative floats, bits >> 31 is -1, so the XOR flips the 31 low bits and a larger magnitude
  // gives a smaller key. Positive floats keep their bits. So -0.0f maps to -1 and +0.0f to 0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

std::uint64_t count_at_or_above(std::span<const float> z, float threshold) {
  return static_cast<std::uint64_t>(
      std::count_if(z.begin(), z.end(), [&](float v) { return v >= threshold; }));
}

// A NaN score sorts above every level under the total order, so without this check a cloud of
// them would drive the estimate to zero and report it as a valid answer.
Result<void> check_scores(std::span<const float> z, std::uint32_t level) {
  for (std::size_t i = 0; i < z.size(); ++i)
    if (std::isnan(z[i])) return fail(EngineError::splitting("score is not finite", i, level));
  return {};
}

}  // namespace

float splitting_level(std::span<const float> z) {
  if (z.empty()) return 0;
  // nth_element reorders its range, so it works on a copy of the const scores.
  std::vector<float> sorted(z.begin(), z.end());
  // Index N/2 - 1 in descending order. With N = 16 this is index 7, the 8th-highest score, so at
  // least 8 particles reach the level, more with ties.
  const std::size_t at = z.size() < 2 ? 0 : z.size() / 2 - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end(),
                   [](float a, float b) { return total_order_key(a) > total_order_key(b); });
  return sorted[at];
}

std::vector<std::uint32_t> assign_survivors(std::span<const float> z, float level,
                                            std::uint32_t round, std::uint32_t seed) {
  std::vector<std::uint32_t> survivors;
  for (std::size_t i = 0; i < z.size(); ++i)
    if (z[i] >= level) survivors.push_back(static_cast<std::uint32_t>(i));
  std::vector<std::uint32_t> assignment(z.size());
  // The round fills the bits from 40 upward, so different rounds with the same seed draw from
  // differently seeded generators.
  SampleRng rng = rng_from_seed((std::uint64_t{round} << 40) + seed);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const auto self = static_cast<std::uint32_t>(i);
    // Draws are made only for particles below the level, in index order, so the assignment depends
    // on that order as well as on the seed.
    assignment[i] =
        survivors.empty() || z[i] >= level ? self : survivors[uniform_index(rng, survivors.size())];
  }
  return assignment;
}

Result<SplittingOutcome> run_splitting_rounds(std::vector<float> z, float margin,
                                              std::uint32_t seed, const ResamplePass& resample) {
  const auto n = static_cast<double>(z.size());
  double p = 1.0;
  std::uint32_t round = 1;
  // The first roll's scores are reported as round 0.
  TRY(check_scores(z, 0));
  while (true) {
    TRY_STATUS(poll_stop());
    const float level = splitting_level(z);
    const std::uint64_t reached = count_at_or_above(z, level);
    // The stop test comes before the multiplication, so a level already at or past the margin
    // never enters p. At most kMaxSplittingRounds resampling rounds run.
    if (level >= margin || reached == z.size() || round > limits::kMaxSplittingRounds) break;
    p *= static_cast<double>(reached) / n;
    const std::vector<std::uint32_t> assignment = assign_survivors(z, level, round, seed);
    z = TRY(resample(assignment, round, level));
    TRY(check_scores(z, round));
    ++round;
  }
  // Example: if one round keeps 8 of 16 (p = 0.5) and 4 of the final 16 reach the margin, the
  // estimate is 0.5 * 4/16 = 0.125 with levels = 1.
  return SplittingOutcome{p * static_cast<double>(count_at_or_above(z, margin)) / n, round - 1};
}

}  // namespace tolvar::gpu
