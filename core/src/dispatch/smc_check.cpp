#include "dispatch/smc_check.hpp"

#include <cstdint>
#include <optional>

#include "gpu/gpu_availability.hpp"
#include "gpu/gpu_count.hpp"
#include "stats/confidence_interval.hpp"
#include "stats/sample_loops.hpp"

namespace tolvar {

namespace {

// Runs this large are worth a GPU's set-up; smaller ones always run on the processor.
constexpr std::uint64_t kGpuMinimumSamples = 100000;

// The count of a GPU run, or nothing when there is no GPU or it declines or fails, which is
// never reported: the processor path then runs as if it had not been tried.
std::optional<std::uint64_t> gpu_count(const FormulaNode& phi, const Trace& trace,
                                       const LiftingRegistry& registry, const SmcConfig& config) {
  if (!gpu::gpu_available()) return std::nullopt;
  return gpu::gpu_count_successes(phi, trace, registry, config.samples, config.seed);
}

// k of the samples of `config`, counted where the run is best served.
Result<std::uint64_t> count_successes_where_best(const FormulaNode& phi, const Trace& trace,
                                                 const LiftingRegistry& registry,
                                                 const SmcConfig& config) {
  if (config.samples >= kGpuMinimumSamples)
    if (const std::optional<std::uint64_t> k = gpu_count(phi, trace, registry, config)) return *k;
  return count_successes(phi, trace, registry, config.seed, config.samples);
}

}  // namespace

Result<SmcResult> smc_check(const FormulaNode& formula, const Trace& trace,
                            const LiftingRegistry& registry, const SmcConfig& config) {
  const FormulaNode* phi = TRY(smc_checked_body(formula, trace, config));
  const std::uint64_t k = TRY(count_successes_where_best(*phi, trace, registry, config));
  return smc_estimate(formula, config, k);
}

Result<SmcResult> smc_check_conservative(const FormulaNode& formula, const Trace& trace,
                                         const LiftingRegistry& registry, const SmcConfig& config) {
  SmcResult result = TRY(smc_check(formula, trace, registry, config));
  result.interval = clopper_pearson_bounds(result.satisfactions, result.samples, config.confidence);
  return result;
}

}  // namespace tolvar
