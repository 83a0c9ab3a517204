#pragma once
// The gradient backend of synthesis: projected gradient ascent on the smooth robustness, with a
// step that grows by 1.2 after every improvement and halves after every failure. The controller's
// anytime planner runs it in short chunks.
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/model/bounds.hpp"
#include "synthesis/objective.hpp"
#include "util/result.hpp"

namespace tolvar {

// Starts at `start` clamped into the box and makes up to `trials` trials u + s g, each clamped
// and accepted only when it strictly improves the objective; stops early once the step falls
// below 1e-12 (forty failures in a row from the first step). Returns the best point accepted,
// or the start point, with its value. Gradients are central differences, so a trial costs
// 2n + 1 rollouts.
struct AscentPoint {
  std::vector<double> point;
  double value = 0;
};
Result<AscentPoint> projected_gradient_ascent(const SmoothObjective& objective,
                                              std::span<const double> start, const Bounds& box,
                                              std::uint64_t trials);

}  // namespace tolvar
