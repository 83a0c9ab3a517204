#pragma once
// One draw from a noise model. Every kind reads the generator in a fixed order, which seeded
// results depend on; a mixture chooses a component with one uniform and goes down into it
// without recursion. Never fails (every model that exists is valid) and allocates nothing.
#include <cstdint>
#include <span>

#include "noise/noise_model.hpp"
#include "random/random_source.hpp"
#include "random/sample_rng.hpp"

namespace tolvar {

double sample_noise(const NoiseModel& model, SampleRng& rng);
// The same draw read through the generator's three operations.
double sample_noise(const NoiseModel& model, RandomSource& rng);

// A draw asks between blocks of this many binomial trials whether the call is to stop (see
// util/stop_request.hpp), and then ends early with a value the caller must drop.
inline constexpr std::uint64_t kBinomialTrialsBetweenStopAsks = std::uint64_t(1) << 20;
// Whether a draw from `model` can end early that way: a binomial, or a mixture with one, of
// more trials than one block.
bool draw_may_end_early(const NoiseModel& model);

// out.size() draws in order, the same values as that many calls of sample_noise; the kind is
// looked at once for the whole span, so a column of draws costs no dispatch per value.
void sample_noise_column(const NoiseModel& model, SampleRng& rng, std::span<double> out);

}  // namespace tolvar
