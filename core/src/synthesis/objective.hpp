#pragma once
// What the searches of synthesis maximise: the smooth robustness of a formula at the first
// sample of the trajectory a model rolls out from an input sequence, and its gradient with
// respect to the inputs by central differences, which works for every formula and both soft
// kinds (the exact reverse pass does not cover until, since or the mean kind).
#include <span>
#include <utility>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"

namespace tolvar {

// The objective's fixed parts: the model, the formula, the state the trajectory starts from and
// the smoothing. The temperature is taken as checked.
struct SmoothObjective {
  const SynthesisModel& model;
  const FormulaNode& spec;
  std::span<const double> initial;
  SmoothSettings smooth;
};

// Larger is better; a rollout error (such as an input sequence of the wrong length) or a smooth
// robustness error is returned as it is.
Result<double> smooth_objective(const SmoothObjective& objective, std::span<const double> input);

// The objective and its gradient: coordinate by coordinate, (f(u + 1e-6 e_i) - f(u - 1e-6 e_i))
// / 2e-6, with no clamping into any box; 2n + 1 evaluations, the first error ends the call.
struct ValueAndGradient {
  double value = 0;
  std::vector<double> gradient;
};
Result<ValueAndGradient> finite_difference_gradient(const SmoothObjective& objective,
                                                    std::span<const double> input);

// smooth_objective of each candidate in order: the batch objective of the CMA-ES backend. The
// first error ends the batch.
Result<std::vector<double>> score_batch_smooth(const SmoothObjective& objective,
                                               std::span<const std::vector<double>> candidates);

}  // namespace tolvar
