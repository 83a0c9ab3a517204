/*
 * Bounds every state's magnitude over the horizon by interval propagation, then sizes big-M from
 * the largest bound on lhs - rhs among the formula's affine predicates. Predicates that are not
 * affine, or whose bound comes out NaN, are skipped rather than refused.
 */
#include "synthesis/milp/big_m.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "synthesis/milp/affine_terms.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

// The larger of two values where one may be NaN: the other one wins.
double max_ignoring_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  // Otherwise this is the plain maximum; when both values are NaN the result is NaN.
  return b > a ? b : a;
}

// The span of the state named `name`; 0 for a signal that is not a state.
double span_of(const LinearModel& model, const std::vector<double>& spans,
               const std::string& name) {
  const auto state = state_of_signal(model.variables, name);
  return state ? spans[*state] : 0.0;
}

}  // namespace

std::vector<double> reachable_state_spans(const LinearModel& model, const Bounds& box) {
  const std::size_t n = model.x0.size();
  const std::size_t m = linear_inputs_per_step(model);
  std::vector<double> current(n), next(n), spans(n);
  // Sample 0 is bounded by the magnitude of the initial state itself.
  for (std::size_t i = 0; i < n; ++i) spans[i] = current[i] = std::abs(model.x0[i]);
  for (std::uint64_t k = 0; k < model.horizon; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      double from_states = 0, from_inputs = 0;
      for (std::size_t j = 0; j < n; ++j) from_states += std::abs(model.a[i][j]) * current[j];
      for (std::size_t l = 0; l < m; ++l) {
        const std::size_t u = k * m + l;
        // Each input contributes its largest magnitude under the box at coordinate k*m + l, the
        // same layout as the decision vector.
        from_inputs +=
            std::abs(model.b[i][l]) * std::max(std::abs(box.lower[u]), std::abs(box.upper[u]));
      }
      next[i] = from_states + from_inputs;
    }
    current.swap(next);
    // spans keeps the largest bound seen over samples 0 .. k + 1; e.g. A = [[0.5]], B = 0 and x0 =
    // [2] give current 1, 0.5, and so on, while the span stays 2.
    for (std::size_t i = 0; i < n; ++i) spans[i] = max_ignoring_nan(spans[i], current[i]);
  }
  return spans;
}

Result<double> big_m_constant(const LinearModel& model, const FormulaNode& spec,
                              const Bounds& box) {
  const std::vector<double> spans = reachable_state_spans(model, box);
  std::optional<double> largest;
  walk_distinct_post_order(spec, formula_operands, [&](const FormulaNode& node) {
    if (node.kind != FormulaKind::Predicate) return;
    const auto lhs = named_affine_of_term(*node.predicate.lhs);
    const auto rhs = lhs ? named_affine_of_term(*node.predicate.rhs) : std::nullopt;
    if (!rhs) return;
    const NamedAffine difference = subtract_named_affine(*lhs, *rhs);
    double bound = std::abs(difference.constant);
    for (const auto& [name, w] : difference.terms)
      bound += std::abs(w) * span_of(model, spans, name);
    // A NaN bound would poison the running maximum, so that predicate is dropped.
    if (std::isnan(bound)) return;
    largest = largest ? std::max(*largest, bound) : bound;
  });
  // e.g. a largest bound of 3 gives 13, and a bound of 0 still gives 1.
  const double m = largest ? std::max(4.0 * *largest + 1.0, 1.0) : 1.0;
  if (std::isinf(m))
    return fail(EngineError::invalid_config(
        "the model's reachable state span is unbounded, so the big-M encoding has no finite "
        "value; the MILP backend needs finite dynamics and a finite input box",
        "MILP synthesis"));
  return m;
}

}  // namespace tolvar
