#pragma once
// Counterexample search: projected gradient descent on the smooth robustness of a formula over a
// model's rollout, inside an input box, for an input whose trajectory violates the formula. The
// local sibling of the CMA-ES falsifier, with the objective and step rule of the gradient
// backend of synthesis.
#include <cstdint>

#include "formula/formula.hpp"
#include "synthesis/cmaes/falsify.hpp"  // Falsification
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// Descends from the zero input clamped into `box` for up to `max_iters` trials (`smooth` taken
// as checked) and returns the best input with its rollout and exact robustness, violating or
// not: the caller reads a negative robustness as a counterexample found. The search does not
// stop at the first violation, so the robustness it reports is as low as it could make it.
Result<Falsification> find_counterexample(const SynthesisModel& model, const FormulaNode& spec,
                                          const Bounds& box, std::uint64_t max_iters,
                                          const SmoothSettings& smooth);

}  // namespace tolvar
