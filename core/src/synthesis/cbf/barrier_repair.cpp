#include "synthesis/cbf/barrier_repair.hpp"

#include <algorithm>
#include <cmath>

#include "signal/trace.hpp"
#include "synthesis/numerics/matrix.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

// The repair overshoots each barrier by this share of its scale, (|s| + |b| + 1), so the
// rounding of the update cannot leave it a hair short; the acceptance test allows four times
// as much, so its own rounding never rejects a barrier that the repair has just crossed.
constexpr double kRepairMargin = 0x1p-49;
constexpr double kAcceptanceTolerance = 0x1p-47;

// a . u, summed in coordinate order from +0.
double barrier_value(const Barrier& barrier, std::span<const double> u) {
  return dot(u, barrier.coefficients, 0.0);
}

double barrier_scale(double value, double bound) {
  return std::abs(value) + (std::abs(bound) + 1.0);
}

// A coordinate can help a barrier when moving along a_j does not push it out of the box.
bool movable(const Bounds& box, double a, double u, std::size_t j) {
  return (a > 0 && u < box.upper[j]) || (a < 0 && u > box.lower[j]);
}

// Moves u across one barrier it misses; false when the barrier is met or nothing can move.
bool push_across(const Bounds& box, const Barrier& barrier, std::span<double> u,
                 std::vector<bool>& moves) {
  const double value = barrier_value(barrier, u);
  const double slack = barrier.bound - value;
  double norm = 0.0;
  for (std::size_t j = 0; j < u.size(); ++j) {
    const double a = barrier.coefficients[j];
    moves[j] = movable(box, a, u[j], j);
    if (moves[j]) norm += a * a;
  }
  if (!(slack > 0 && norm > 0)) return false;
  const double step = (slack + barrier_scale(value, barrier.bound) * kRepairMargin) / norm;
  for (std::size_t j = 0; j < u.size(); ++j)
    if (moves[j]) u[j] += barrier.coefficients[j] * step;
  return true;
}

}  // namespace

void repair_across_barriers(const Bounds& box, std::span<const Barrier> barriers,
                            std::span<double> u, std::uint64_t max_passes) {
  std::vector<bool> moves(u.size());
  for (std::uint64_t pass = 0; pass < max_passes && !stop_requested(); ++pass) {
    bool changed = false;
    for (const Barrier& barrier : barriers) changed |= push_across(box, barrier, u, moves);
    clamp_to_box(box, u);
    if (!changed) return;
  }
}

bool meets_barriers(std::span<const Barrier> barriers, std::span<const double> u) {
  if (!all_finite(u)) return false;
  return std::all_of(barriers.begin(), barriers.end(), [&](const Barrier& barrier) {
    const double value = barrier_value(barrier, u);
    return barrier.bound - value <= barrier_scale(value, barrier.bound) * kAcceptanceTolerance;
  });
}

}  // namespace tolvar
