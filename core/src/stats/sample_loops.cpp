/*
 * Holds the per-sample work that every sampling-based check shares. probabilistic_body unwraps P.
 * lifted_robustness draws one noisy realisation into a reused scratch trace and scores phi on it.
 * The two loops spread samples over the worker pool through map_sample_ranges and sample_values.
 * Each sample's generator comes from seed + i alone, so a sample's value does not depend on which
 * task ran it.
 */
#include "stats/sample_loops.hpp"

#include "random/sample_rng.hpp"
#include "semantics/discrete/robustness.hpp"
#include "util/sample_loop.hpp"

namespace tolvar {

Result<const FormulaNode*> probabilistic_body(const FormulaNode& formula) {
  if (formula.kind != FormulaKind::Probabilistic) return fail(EngineError::not_probabilistic());
  return formula.left.get();
}

Result<double> lifted_robustness(const FormulaNode& phi, const Trace& trace,
                                 const LiftingRegistry& registry, std::uint64_t sample_seed,
                                 Trace& scratch) {
  // A fresh generator for each sample, seeded only by sample_seed, so sample i draws the same
  // noise whatever this scratch held before.
  SampleRng rng = rng_from_seed(sample_seed);
  // A lifting failure returns before any robustness is computed.
  TRY_STATUS(lift_trace(registry, trace, rng, scratch));
  return discrete_robustness(phi, scratch);
}

Result<std::uint64_t> count_successes(const FormulaNode& phi, const Trace& trace,
                                      const LiftingRegistry& registry, std::uint64_t seed,
                                      std::uint64_t n) {
  const std::vector<std::uint64_t> counts =
      TRY(map_sample_ranges<std::uint64_t>(n, [&](TaskSamples& samples) {
        // Each task copies the trace once and reuses that copy for all its samples, so no scratch
        // trace is shared between threads.
        Trace scratch = trace;
        std::uint64_t k = 0;
        for (std::uint64_t i : samples) {
          const Result<double> robustness =
              lifted_robustness(phi, trace, registry, seed + i, scratch);
          // A failing sample is recorded with its index instead of ending the task, so the loop
          // can report the lowest failing one; a failed sample adds nothing to k.
          if (robustness)
            k += is_success(*robustness);
          else
            samples.fail(i, robustness.error());
        }
        return k;
      }));
  // Per-task counts are summed in task order; each counts only its own samples, so the total is at
  // most n.
  std::uint64_t k = 0;
  for (std::uint64_t count : counts) k += count;
  return k;
}

Result<SampleValues<double>> sample_robustness_values(const FormulaNode& phi, const Trace& trace,
                                                      const LiftingRegistry& registry,
                                                      std::uint64_t seed, std::uint64_t n) {
  return sample_values<double>(
      n, "an array of {} robustness values", [&] { return Trace(trace); },
      [&](Trace& scratch, std::uint64_t i) {
        return lifted_robustness(phi, trace, registry, seed + i, scratch);
      });
}

}  // namespace tolvar
