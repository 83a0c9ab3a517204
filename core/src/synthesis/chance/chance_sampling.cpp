#include "synthesis/chance/chance_sampling.hpp"

#include <optional>
#include <utility>

#include "random/random_source.hpp"
#include "random/sample_rng.hpp"
#include "semantics/discrete/robustness.hpp"
#include "stats/sample_loops.hpp"  // is_success
#include "stochastic/simulate.hpp"
#include "util/first_error.hpp"
#include "util/memory_budget.hpp"
#include "util/worker_pool.hpp"

namespace tolvar {

namespace {

Result<std::uint64_t> chance_outcome(const FormulaNode& spec, const StochasticSystem& system,
                                     std::uint64_t sample_seed) {
  SampleRng rng = rng_from_seed(sample_seed);
  SampleRngSource source(rng);
  const Trace trace = TRY(simulate_system(system, source));
  const double robustness = TRY(discrete_robustness(spec, trace));
  return is_success(robustness) ? 1 : 0;
}

}  // namespace

Result<std::vector<std::uint64_t>> simulate_chance_samples(const FormulaNode& spec,
                                                           const StochasticSystem& system,
                                                           std::uint64_t seed,
                                                           std::uint64_t samples) {
  // Asked for before any work, so that a count beyond memory is refused at once rather than
  // after minutes of sampling, or by the system ending the process once the pages are touched.
  std::vector<std::uint64_t> outcomes(
      buffer_elements({samples}, sizeof(std::uint64_t), "an array of {} sample outcomes", samples));
  FirstError first_error;
  map_index_ranges<bool>(samples, [&](IndexRange range, StopFlag& stop) {
    for (std::uint64_t i = range.begin; i < range.end && !stop.is_set(); ++i) {
      Result<std::uint64_t> outcome = chance_outcome(spec, system, seed + i);
      if (!outcome) {
        first_error.offer(std::move(outcome).error());
        stop.set();
        return false;
      }
      outcomes[i] = *outcome;
    }
    return true;
  });
  if (std::optional<EngineError> error = first_error.take()) return fail(std::move(*error));
  return outcomes;
}

}  // namespace tolvar
