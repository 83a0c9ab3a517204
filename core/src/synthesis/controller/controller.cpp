/*
 * Implements the receding-horizon controller. make checks the temperature, reserves memory for
 * planning and starts from an all-zero warm start. Each control call checks the width and the
 * state, then asks plan for a whole input sequence: from the convex planner when it applies,
 * otherwise from the anytime planner seeded with the warm start. It stores the rotated plan as the
 * next warm start and returns the plan's first input_width values.
 */
#include "synthesis/controller/controller.hpp"

#include <algorithm>

#include "fmt/format.h"
#include "synthesis/controller/anytime_planner.hpp"
#include "synthesis/controller/convex_planner.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

std::vector<double> rotate_warm_start(std::span<const double> plan, std::size_t width) {
  std::vector<double> rotated(plan.begin(), plan.end());
  // For plan [a b c d] and width 2 the result is [c d a b]; a width equal to the length returns
  // the plan unchanged.
  std::rotate(rotated.begin(), rotated.begin() + std::ptrdiff_t(width), rotated.end());
  return rotated;
}

Controller::Controller(SharedModel model, Formula spec, std::uint64_t input_width,
                       std::uint64_t budget_ns, Bounds bounds, SmoothSettings smooth,
                       std::vector<double> warm_start)
    : model_(std::move(model)),
      spec_(std::move(spec)),
      input_width_(input_width),
      budget_ns_(budget_ns),
      bounds_(std::move(bounds)),
      smooth_(smooth),
      warm_start_(std::move(warm_start)) {}

Result<Controller> Controller::make(SharedModel model, Formula spec, std::uint64_t input_width,
                                    std::uint64_t budget_ns, std::optional<Bounds> bounds,
                                    SmoothSettings smooth) {
  TRY_STATUS(check_temperature(smooth.temperature));
  const std::size_t dimension = model->decision_dimension();
  // The warm start, the box's two sides and what planning holds besides: a controller that
  // could never plan is refused here, before any of them is filled.
  require_decision_memory(dimension, 3 + kAnytimePlannerVectors);
  Bounds box = bounds ? std::move(*bounds) : unbounded_box(dimension);
  std::vector<double> warm_start(dimension, 0.0);
  return Controller(std::move(model), std::move(spec), input_width, budget_ns, std::move(box),
                    smooth, std::move(warm_start));
}

Result<std::vector<double>> Controller::control(std::span<const double> state) {
  const std::size_t dimension = model_->decision_dimension();
  // make accepts any width, so the range is checked here on every call, before any planning is
  // done.
  if (input_width_ == 0 || input_width_ > dimension)
    return fail(EngineError::invalid_config(
        fmt::format("input width {} must be in 1..={}", input_width_, dimension), "controller"));
  TRY_STATUS(check_state_length(*model_, state));
  std::vector<double> plan = TRY(this->plan(state));
  TRY_STATUS(poll_stop());  // a plan cut short leaves the warm start as it was
  const std::size_t width = std::size_t(input_width_);
  // Rotated before the plan is truncated, so the stored guess keeps the whole horizon.
  warm_start_ = rotate_warm_start(plan, width);
  plan.resize(width);
  return plan;
}

Result<std::vector<double>> Controller::plan(std::span<const double> state) const {
  if (std::optional<std::vector<double>> plan = plan_convex(*model_, *spec_, bounds_, state))
    return std::move(*plan);
  const SmoothObjective objective{*model_, *spec_, state, smooth_};
  // Only this path reads the warm start; a convex plan does not depend on earlier calls except
  // through the warm start it replaces.
  return TRY(plan_anytime(objective, warm_start_, bounds_, budget_ns_)).plan;
}

}  // namespace tolvar
