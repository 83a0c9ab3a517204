#include "synthesis/driver/gradient_ascent.hpp"

#include <algorithm>

#include "synthesis/numerics/adaptive_step.hpp"

namespace tolvar {

namespace {

// Climbs the score sense * objective along its gradient sense * g. A sense of +1 or -1 only
// flips signs, which is exact, so ascent is the plain search on the objective itself. An
// accepted trial strictly raises the score, so the current point is always the best one seen.
Result<AscentPoint> projected_gradient_search(const SmoothObjective& objective,
                                              std::span<const double> start, const Bounds& box,
                                              std::uint64_t trials, double sense) {
  std::vector<double> point(start.begin(), start.end());
  clamp_to_box(box, point);
  ValueAndGradient current = TRY(finite_difference_gradient(objective, point));
  double score = sense * current.value;
  AdaptiveStep step;
  std::vector<double> candidate;
  for (std::uint64_t t = 0; t < trials; ++t) {
    candidate = point;
    const std::size_t n = std::min(candidate.size(), current.gradient.size());
    for (std::size_t i = 0; i < n; ++i)
      candidate[i] = candidate[i] + step.size() * (sense * current.gradient[i]);
    clamp_to_box(box, candidate);
    ValueAndGradient trial = TRY(finite_difference_gradient(objective, candidate));
    const double trial_score = sense * trial.value;
    if (trial_score > score) {  // a NaN never improves
      point.swap(candidate);
      current = std::move(trial);
      score = trial_score;
      step.grow();
    } else if (!step.shrink()) {
      break;
    }
  }
  return AscentPoint{std::move(point), current.value};
}

}  // namespace

Result<AscentPoint> projected_gradient_ascent(const SmoothObjective& objective,
                                              std::span<const double> start, const Bounds& box,
                                              std::uint64_t trials) {
  return projected_gradient_search(objective, start, box, trials, 1.0);
}

Result<AscentPoint> projected_gradient_descent(const SmoothObjective& objective,
                                               std::span<const double> start, const Bounds& box,
                                               std::uint64_t trials) {
  return projected_gradient_search(objective, start, box, trials, -1.0);
}

}  // namespace tolvar
