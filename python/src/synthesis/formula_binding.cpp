// The smooth-robustness members of Formula: the differentiable robustness the synthesis
// searches climb, its exact gradient with respect to every signal, its gradient with respect
// to the inputs of a model, and the search that descends it for a counterexample.
#include "synthesis/formula_binding.hpp"

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/counterexample/find_counterexample.hpp"
#include "synthesis/objective.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"

namespace tolvar::py {

double formula_smooth_robustness(PyObject* self, Args<kSmoothTrace>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  const SmoothSettings smooth = checked_smooth_settings(a.get<1>());
  return or_raise(smooth_robustness_value(**formula, *trace, smooth.kind, smooth.temperature));
}

std::pair<double, IdMap<Ref>> formula_smooth_value_and_gradient(PyObject* self,
                                                                Args<kSmoothTrace>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  const SmoothSettings smooth = checked_smooth_settings(a.get<1>());
  SmoothValueAndGradient result = or_raise(smooth_value_and_gradient(**formula, *trace, smooth));
  IdMap<Ref> gradients;
  gradients.entries.reserve(result.gradients.size());
  for (const auto& [name, values] : result.gradients)
    gradients.entries.emplace_back(name, float_list(values));
  return {result.value, std::move(gradients)};
}

// The state comes from the caller, so it must have the model's length: a shorter one would
// plan as if the missing components were 0.
std::pair<double, Ref> formula_smooth_gradient(PyObject* self, Args<kSmoothGradient>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto model = a.get<0>();
  const std::vector<double> initial = a.get<1>();
  const std::vector<double> input = a.get<2>();
  const SmoothSettings smooth = checked_smooth_settings(a.get<3>());
  or_raise(check_state_length(**model, initial));
  const SmoothObjective objective{**model, **formula, initial, smooth};
  ValueAndGradient result = or_raise(finite_difference_gradient(objective, input));
  return {result.value, float_list(result.gradient)};
}

Ref formula_find_counterexample(PyObject* self, Args<kFindCounterexample>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto model = a.get<0>();
  const Bounds box = validate_bounds_object(a.get<1>());
  const std::uint64_t max_iters = a.get<2>();
  const SmoothSettings smooth = checked_smooth_settings(a.get<3>());
  Falsification found = or_raise(find_counterexample(**model, **formula, box, max_iters, smooth));
  return make_witness(std::move(found.input), std::move(found.trace), found.robustness);
}

}  // namespace tolvar::py
