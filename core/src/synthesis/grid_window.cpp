/*
 * Scans every sample of the grid and keeps those that fall inside the window widened by the slack
 * at both ends.
 */
#include "synthesis/grid_window.hpp"

#include <cmath>

#include "util/limits.hpp"

namespace tolvar {

std::vector<std::uint64_t> grid_window_samples(double dt, std::uint64_t horizon, std::uint64_t i,
                                               double lower, double upper) {
  const double start = double(i) * dt;
  const double from = (lower + start) - limits::kTimeSlack;
  const double end = start + upper;
  // When upper is +inf the end test is skipped, so every sample from the lower edge on is kept;
  // e.g. dt 0.1, i 2 and lower 0.3 keep sample 5 onward.
  const bool bounded = std::isfinite(end);
  const double to = end + limits::kTimeSlack;
  std::vector<std::uint64_t> samples;
  for (std::uint64_t j = 0; j <= horizon; ++j) {
    const double t = double(j) * dt;
    if (from <= t && (!bounded || t <= to)) samples.push_back(j);
  }
  return samples;
}

}  // namespace tolvar
