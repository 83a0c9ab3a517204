#pragma once
// One draw from a noise model. Every kind reads the generator in a fixed order, which seeded
// results depend on; a mixture chooses a component with one uniform and goes down into it
// without recursion. Never fails (every model that exists is valid) and allocates nothing.
#include <span>

#include "noise/noise_model.hpp"
#include "random/random_source.hpp"
#include "random/sample_rng.hpp"

namespace tolvar {

double sample_noise(const NoiseModel& model, SampleRng& rng);
// The same draw read through the generator's three operations.
double sample_noise(const NoiseModel& model, RandomSource& rng);

// out.size() draws in order, the same values as that many calls of sample_noise; the kind is
// looked at once for the whole span, so a column of draws costs no dispatch per value.
void sample_noise_column(const NoiseModel& model, SampleRng& rng, std::span<double> out);

}  // namespace tolvar
