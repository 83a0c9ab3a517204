/*
 * Turns a chance-constraint check into per-sample outcomes. Sample i seeds its own generator with
 * seed + i, simulates one trajectory of the system and scores the formula's discrete robustness on
 * it as 1 for a success or 0. Before any sample is drawn, the memory for the trajectories held at
 * once (one per worker thread, at most the sample count) is checked against the budget.
 */
#include "synthesis/chance/chance_sampling.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "random/random_source.hpp"
#include "random/sample_rng.hpp"
#include "semantics/discrete/robustness.hpp"
#include "stats/sample_loops.hpp"  // is_success
#include "stochastic/simulate.hpp"
#include "util/memory_budget.hpp"
#include "util/sample_loop.hpp"
#include "util/saturating.hpp"
#include "util/worker_pool.hpp"

namespace tolvar {

namespace {

Result<std::uint64_t> chance_outcome(const FormulaNode& spec, const StochasticSystem& system,
                                     std::uint64_t sample_seed) {
  // A fresh generator per sample makes the outcome independent of which thread runs it.
  SampleRng rng = rng_from_seed(sample_seed);
  SampleRngSource source(rng);
  const Trace trace = TRY(simulate_system(system, source));
  const double robustness = TRY(discrete_robustness(spec, trace));
  return is_success(robustness) ? 1 : 0;
}

}  // namespace

Result<SampleValues<std::uint64_t>> simulate_chance_samples(const FormulaNode& spec,
                                                            const StochasticSystem& system,
                                                            std::uint64_t seed,
                                                            std::uint64_t samples) {
  // Each thread holds a trajectory at once; each trajectory's own check, alone, would pass
  // them all, and their allocations then meet.
  const std::uint64_t at_once = std::min<std::uint64_t>(samples, worker_count());
  // The saturating product keeps a huge horizon or thread count from wrapping round to a small
  // byte count that would pass the check.
  const std::uint64_t bytes = saturating_mul(at_once, simulation_bytes(system));
  // The message names the thread count only when more than one trajectory is held at once.
  if (!fits_in_memory(bytes))
    refuse_memory(bytes, at_once == 1 ? fmt::format("a simulation over a horizon of {} steps",
                                                    system.horizon)
                                      : fmt::format("a simulation over a horizon of {} steps on "
                                                    "each of {} threads",
                                                    system.horizon, at_once));
  // A trajectory per sample: nothing for a task to reuse.
  return sample_values<std::uint64_t>(
      samples, "an array of {} sample outcomes", [] { return 0; },
      [&](int, std::uint64_t i) { return chance_outcome(spec, system, seed + i); });
}

}  // namespace tolvar
