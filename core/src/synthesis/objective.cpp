#include "synthesis/objective.hpp"

#include "synthesis/smooth/smooth_robustness.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

// Small enough for a close slope of smooth objectives of ordinary scale, large enough that
// rounding in the objective does not swamp the difference.
constexpr double kDifferenceStep = 1e-6;

}  // namespace

Result<double> smooth_objective(const SmoothObjective& objective, std::span<const double> input) {
  TRY_STATUS(poll_stop());  // every search evaluates its objective often: this is where it stops
  const Trace trace = TRY(objective.model.rollout(objective.initial, input));
  return smooth_robustness_value(objective.spec, trace, objective.smooth.kind,
                                 objective.smooth.temperature);
}

Result<ValueAndGradient> finite_difference_gradient(const SmoothObjective& objective,
                                                    std::span<const double> input) {
  ValueAndGradient result;
  result.value = TRY(smooth_objective(objective, input));
  std::vector<double> point(input.begin(), input.end());
  result.gradient.resize(point.size());
  for (std::size_t i = 0; i < point.size(); ++i) {
    const double at = point[i];
    point[i] = at + kDifferenceStep;
    const double ahead = TRY(smooth_objective(objective, point));
    point[i] = at + -kDifferenceStep;
    const double behind = TRY(smooth_objective(objective, point));
    point[i] = at;
    result.gradient[i] = (ahead - behind) / (2 * kDifferenceStep);
  }
  return result;
}

Result<std::vector<double>> score_batch_smooth(const SmoothObjective& objective,
                                               std::span<const std::vector<double>> candidates) {
  std::vector<double> scores;
  scores.reserve(candidates.size());
  for (const std::vector<double>& candidate : candidates)
    scores.push_back(TRY(smooth_objective(objective, candidate)));
  return scores;
}

}  // namespace tolvar
