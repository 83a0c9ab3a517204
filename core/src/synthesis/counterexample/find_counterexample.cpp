/*
 * Runs the descent search from the zero input on the smooth objective, then replays the best input
 * through the model and scores that rollout with the exact discrete robustness, so the value
 * reported never depends on the smoothing.
 */
#include "synthesis/counterexample/find_counterexample.hpp"

#include <span>
#include <utility>
#include <vector>

#include "semantics/discrete/robustness.hpp"
#include "synthesis/driver/gradient_ascent.hpp"
#include "synthesis/objective.hpp"

namespace tolvar {

Result<Falsification> find_counterexample(const SynthesisModel& model, const FormulaNode& spec,
                                          const Bounds& box, std::uint64_t max_iters,
                                          const SmoothSettings& smooth) {
  const std::span<const double> x0 = model.initial_state();
  const std::size_t n = model.decision_dimension();
  // The start point and the search's own vectors, refused before any is filled.
  require_decision_memory(n, 1 + kGradientSearchVectors);
  const std::vector<double> start(n, 0.0);
  const SmoothObjective objective{model, spec, x0, smooth};
  std::vector<double> best =
      TRY(projected_gradient_descent(objective, start, box, max_iters)).point;
  // The rollout is computed again on the chosen point because the search returns only the point
  // and its smooth value, not a trace.
  Trace trace = TRY(model.rollout(x0, best));
  const double robustness = TRY(discrete_robustness(spec, trace));
  return Falsification{std::move(best), std::move(trace), robustness};
}

}  // namespace tolvar
