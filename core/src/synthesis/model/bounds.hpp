#pragma once
// Boxes of admissible inputs: a lower and an upper bound per coordinate of the decision vector,
// with the one clamping rule that every search uses to bring a point into its box.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"

namespace tolvar {

// Validated boxes have equal lengths, no NaN and lower <= upper; infinities are allowed.
struct Bounds {
  std::vector<double> lower, upper;

  std::size_t dimension() const { return lower.size(); }
};

// Takes the two vectors over, refusing (context "synthesis") unequal lengths, then the first
// coordinate with a NaN, then the first with lower > upper.
Result<Bounds> validate_bounds(std::vector<double> lower, std::vector<double> upper);

// -inf below and +inf above each of `dimension` coordinates; a dimension beyond memory throws
// MemoryRefused.
Bounds unbounded_box(std::size_t dimension);

// Throws MemoryRefused when `vectors` vectors of `dimension` coordinates (a plan, a start point,
// a box's two sides) do not fit in memory, so that a horizon too long fails before any of them
// is filled.
void require_decision_memory(std::size_t dimension, std::uint64_t vectors);

// Clamps the first min(box dimension, point length) coordinates in place: NaN becomes the lower
// bound, any other x min(upper, max(lower, x)). Later coordinates stay as they are.
void clamp_to_box(const Bounds& box, std::span<double> point);

// The box as rows G u <= h: per coordinate in order, +e_i <= upper_i when the upper bound is
// finite, then -e_i <= -lower_i when the lower bound is. An unbounded box gives no rows.
struct InequalityRows {
  Matrix g;
  std::vector<double> h;
};
InequalityRows bounds_to_rows(const Bounds& box);

}  // namespace tolvar
