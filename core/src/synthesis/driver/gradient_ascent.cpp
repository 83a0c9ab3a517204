#include "synthesis/driver/gradient_ascent.hpp"

#include <algorithm>

namespace tolvar {

namespace {

constexpr double kGrowth = 1.2, kShrink = 0.5, kSmallestStep = 1e-12;

}  // namespace

Result<AscentPoint> projected_gradient_ascent(const SmoothObjective& objective,
                                              std::span<const double> start, const Bounds& box,
                                              std::uint64_t trials) {
  std::vector<double> point(start.begin(), start.end());
  clamp_to_box(box, point);
  ValueAndGradient current = TRY(finite_difference_gradient(objective, point));
  std::vector<double> best = point;
  double best_value = current.value;
  double step = 1.0;
  std::vector<double> candidate;
  for (std::uint64_t t = 0; t < trials; ++t) {
    candidate = point;
    const std::size_t n = std::min(candidate.size(), current.gradient.size());
    for (std::size_t i = 0; i < n; ++i) candidate[i] = candidate[i] + step * current.gradient[i];
    clamp_to_box(box, candidate);
    ValueAndGradient trial = TRY(finite_difference_gradient(objective, candidate));
    if (trial.value > current.value) {  // a NaN never improves
      point.swap(candidate);
      current = std::move(trial);
      if (current.value > best_value) {
        best = point;
        best_value = current.value;
      }
      step = kGrowth * step;
    } else {
      step = kShrink * step;
      if (step < kSmallestStep) break;
    }
  }
  return AscentPoint{std::move(best), best_value};
}

}  // namespace tolvar
