/*
 * Searches with CMA-ES for an input sequence that drives the formula's robustness negative.
 * score_batch_exact rolls each candidate out from the model's initial state and scores it by
 * negated exact robustness. falsify hands that scorer to cma_es_batched and restarts under new
 * seeds while the best score stays at or below zero. The winner is then rolled out once more, so
 * the returned trace and robustness come straight from the model.
 */
#include "synthesis/cmaes/falsify.hpp"

#include "semantics/discrete/robustness.hpp"
#include "synthesis/cmaes/cma_search.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

Result<std::vector<double>> score_batch_exact(const SynthesisModel& model, const FormulaNode& spec,
                                              std::span<const double> initial,
                                              std::span<const std::vector<double>> candidates) {
  std::vector<double> scores;
  scores.reserve(candidates.size());
  for (const std::vector<double>& candidate : candidates) {
    // The stop request is polled before each rollout, so a long batch can end between candidates;
    // scores already computed are dropped with the error.
    TRY_STATUS(poll_stop());
    const Trace trace = TRY(model.rollout(initial, candidate));
    // Negated so that a larger score means a deeper violation, matching a search that keeps the
    // larger score.
    scores.push_back(-TRY(discrete_robustness(spec, trace)));
  }
  return scores;
}

Result<Falsification> falsify(const SynthesisModel& model, const FormulaNode& spec,
                              const Bounds& box, const CmaSettings& settings,
                              std::uint64_t restarts) {
  const std::span<const double> x0 = model.initial_state();
  const std::size_t n = model.decision_dimension();
  require_cma_memory(n, settings.population);  // before the start point is filled
  const std::vector<double> start(n, 0.0);
  const BatchObjective objective = [&](std::span<const std::vector<double>> candidates) {
    return score_batch_exact(model, spec, x0, candidates);
  };
  CmaOutcome best = TRY(cma_es_batched(objective, start, box, settings));
  for (std::uint64_t r = 1; r < restarts; ++r) {
    if (best.score > 0) break;  // a trajectory with negative robustness
    CmaSettings reseeded = settings;
    reseeded.seed = settings.seed + r;  // wraps modulo 2^64
    CmaOutcome run = TRY(cma_es_batched(objective, start, box, reseeded));
    // A strictly larger score is needed, so on a tie the earlier run's input is kept.
    if (run.score > best.score) best = std::move(run);
  }
  Trace trace = TRY(model.rollout(x0, best.best));
  const double robustness = TRY(discrete_robustness(spec, trace));
  return Falsification{std::move(best.best), std::move(trace), robustness};
}

}  // namespace tolvar
