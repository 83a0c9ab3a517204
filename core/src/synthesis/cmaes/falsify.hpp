#pragma once
// Falsification: CMA-ES over the input box for a trajectory that violates a formula, maximising
// the negated exact robustness, with restarts under successive seeds until a violation is found.
#include <cstdint>
#include <span>
#include <vector>

#include "formula/formula.hpp"
#include "signal/trace.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// The negated discrete robustness of `spec` over the rollout of each candidate from `initial`,
// in candidate order; the first rollout or robustness error ends the batch.
Result<std::vector<double>> score_batch_exact(const SynthesisModel& model, const FormulaNode& spec,
                                              std::span<const double> initial,
                                              std::span<const std::vector<double>> candidates);

struct Falsification {
  std::vector<double> input;
  Trace trace;        // the rollout of `input`
  double robustness;  // exact, over `trace`: negative when the formula was violated
};

// Runs the search from the zero input with the settings' seed s, then, while no violation was
// found (best negated robustness <= 0), again with seeds s + 1, s + 2, ... up to `restarts` runs
// in all (0 and 1 both mean one run). Returns the best input found, violating or not.
Result<Falsification> falsify(const SynthesisModel& model, const FormulaNode& spec,
                              const Bounds& box, const CmaSettings& settings,
                              std::uint64_t restarts);

}  // namespace tolvar
