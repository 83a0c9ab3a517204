#pragma once
// The numeric end of the safety filter: the quadratic program's point misses its barriers by
// rounding (or by an unfinished ascent), so the candidate is pushed across them inside the box
// and then judged against a relative tolerance.
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/model/bounds.hpp"

namespace tolvar {

// The linear constraint a . u >= b on a filtered input u.
struct Barrier {
  std::vector<double> coefficients;
  double bound = 0;
};

// Repair passes over the barriers in order, each followed by a clamp into the box: a barrier
// that u misses moves the coordinates that can still move towards it (those not pinned at the
// box edge it pushes against) along a, by the slack plus a small relative margin, so rounding
// leaves the result on the right side. Stops after a pass that moved nothing, after
// `max_passes`, or when the call is asked to stop. `u` is expected inside the box already.
void repair_across_barriers(const Bounds& box, std::span<const Barrier> barriers,
                            std::span<double> u, std::uint64_t max_passes);

// Every coordinate finite and every barrier met up to a relative tolerance of 2^-47 (a NaN on
// either side fails).
bool meets_barriers(std::span<const Barrier> barriers, std::span<const double> u);

}  // namespace tolvar
