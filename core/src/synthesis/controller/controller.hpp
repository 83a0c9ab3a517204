#pragma once
// A receding-horizon controller: at every control period it plans a whole input sequence over
// the model's horizon from the measured state, so that the formula's robustness is as large as
// it can make it, returns the inputs of the first step and keeps the rest of the plan, shifted by
// one step, as the starting guess of the next call.
//
// The plan comes from one quadratic program when the model is affine and the formula a
// conjunction of affine inequalities (convex_planner.hpp); otherwise, and whenever that planner
// does not apply, from projected gradient ascent within the time budget (anytime_planner.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// The plan rotated left by `width` positions (width <= plan length): the inputs just applied
// move to the end, as the guess for the step the horizon gains, and the rest one step earlier.
std::vector<double> rotate_warm_start(std::span<const double> plan, std::size_t width);

class Controller {
 public:
  // `bounds` must be a validated box; none is the unbounded box of the model's decision
  // dimension. Refuses a temperature that is not finite and positive (context "smooth
  // robustness").
  static Result<Controller> make(SharedModel model, Formula spec, std::uint64_t input_width,
                                 std::uint64_t budget_ns, std::optional<Bounds> bounds,
                                 SmoothSettings smooth);

  // The first `input_width` values of the plan for `state`. Refuses an input width of 0 or above
  // the decision dimension (context "controller") and a state of another length than the
  // model's; a failing call leaves the warm start as it was.
  Result<std::vector<double>> control(std::span<const double> state);

  // The plan the next anytime search starts from: all zeros at first.
  std::span<const double> warm_start() const { return warm_start_; }

 private:
  Controller(SharedModel model, Formula spec, std::uint64_t input_width, std::uint64_t budget_ns,
             Bounds bounds, SmoothSettings smooth, std::vector<double> warm_start);

  Result<std::vector<double>> plan(std::span<const double> state) const;

  SharedModel model_;
  Formula spec_;  // formulas never change, so sharing the tree is as good as a copy
  std::uint64_t input_width_;
  std::uint64_t budget_ns_;
  Bounds bounds_;
  SmoothSettings smooth_;
  std::vector<double> warm_start_;
};

}  // namespace tolvar
