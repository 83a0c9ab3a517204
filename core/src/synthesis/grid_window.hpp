#pragma once
// The samples of a temporal window on the fixed sample grid of a synthesis encoding: samples 0 ..
// horizon at times j * dt. The exact and the convex encodings take their windows this one way.
#include <cstdint>
#include <vector>

namespace tolvar {

// The samples j in 0 .. horizon whose time j * dt lies in [i * dt + lower, i * dt + upper]
// within the window slack, ascending; `upper` is +inf for a window without end. A NaN bound
// leaves every sample out.
std::vector<std::uint64_t> grid_window_samples(double dt, std::uint64_t horizon, std::uint64_t i,
                                               double lower, double upper);

}  // namespace tolvar
