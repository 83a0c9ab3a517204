#pragma once
// The gradient searches of synthesis: projected gradient ascent on the smooth robustness (the
// gradient backend; the controller's anytime planner runs it in short chunks) and its mirror
// image, descent (counterexample search), with a step that grows by 1.2 after every improvement
// and halves after every failure.
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/model/bounds.hpp"
#include "synthesis/objective.hpp"
#include "util/result.hpp"

namespace tolvar {

// Vectors over the inputs a search holds at once: its point and trial, their two gradients and
// the copy the differences are taken at. A caller refuses a dimension beyond memory with them
// counted (require_decision_memory) before it fills any.
inline constexpr std::uint64_t kGradientSearchVectors = 5;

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

// The same search on the negated objective: trials u - s g, accepted when they strictly lower
// the objective. The value returned is the objective's own, not negated.
Result<AscentPoint> projected_gradient_descent(const SmoothObjective& objective,
                                               std::span<const double> start, const Bounds& box,
                                               std::uint64_t trials);

}  // namespace tolvar
