#include "stats/sample_loops.hpp"

#include <optional>
#include <utility>

#include "random/sample_rng.hpp"
#include "semantics/discrete/robustness.hpp"
#include "util/first_error.hpp"
#include "util/memory_budget.hpp"
#include "util/worker_pool.hpp"

namespace tolvar {

Result<const FormulaNode*> probabilistic_body(const FormulaNode& formula) {
  if (formula.kind != FormulaKind::Probabilistic) return fail(EngineError::not_probabilistic());
  return formula.left.get();
}

Result<double> lifted_robustness(const FormulaNode& phi, const Trace& trace,
                                 const LiftingRegistry& registry, std::uint64_t sample_seed,
                                 Trace& scratch) {
  SampleRng rng = rng_from_seed(sample_seed);
  TRY_STATUS(lift_trace(registry, trace, rng, scratch));
  return discrete_robustness(phi, scratch);
}

Result<std::uint64_t> count_successes(const FormulaNode& phi, const Trace& trace,
                                      const LiftingRegistry& registry, std::uint64_t seed,
                                      std::uint64_t n) {
  const auto counts = map_index_ranges<Result<std::uint64_t>>(
      n, [&](IndexRange range, StopFlag& stop) -> Result<std::uint64_t> {
        Trace scratch = trace;
        std::uint64_t k = 0;
        for (std::uint64_t i = range.begin; i < range.end && !stop.is_set(); ++i) {
          const Result<double> robustness =
              lifted_robustness(phi, trace, registry, seed + i, scratch);
          if (!robustness) {
            stop.set();
            return fail(robustness.error());
          }
          k += is_success(*robustness);
        }
        return k;
      });
  std::uint64_t k = 0;
  for (const Result<std::uint64_t>& count : counts) k += TRY(count);
  return k;
}

Result<std::vector<double>> sample_robustness_values(const FormulaNode& phi, const Trace& trace,
                                                     const LiftingRegistry& registry,
                                                     std::uint64_t seed, std::uint64_t n) {
  std::vector<double> values(
      buffer_elements({n}, sizeof(double), "an array of {} robustness values", n));
  FirstError first_error;
  map_index_ranges<bool>(n, [&](IndexRange range, StopFlag& stop) {
    Trace scratch = trace;
    for (std::uint64_t i = range.begin; i < range.end && !stop.is_set(); ++i) {
      Result<double> robustness = lifted_robustness(phi, trace, registry, seed + i, scratch);
      if (!robustness) {
        first_error.offer(std::move(robustness).error());
        stop.set();
        return false;
      }
      values[i] = *robustness;
    }
    return true;
  });
  if (std::optional<EngineError> error = first_error.take()) return fail(std::move(*error));
  return values;
}

}  // namespace tolvar
