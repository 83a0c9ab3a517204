#include "stats/smc_check.hpp"

#include <limits>
#include <optional>

#include "gpu/gpu_availability.hpp"
#include "gpu/gpu_count.hpp"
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

// The checks every fixed-sample check starts with; phi on success.
Result<const FormulaNode*> checked_body(const FormulaNode& formula, const Trace& trace,
                                        const SmcConfig& config) {
  const FormulaNode* phi = TRY(probabilistic_body(formula));
  TRY_STATUS(check_smc_config(config));
  if (trace.empty()) return fail(EngineError::empty_trace());
  return phi;
}

SmcResult estimate(const FormulaNode& formula, const SmcConfig& config, std::uint64_t k) {
  const std::uint64_t n = config.samples;
  const double p = static_cast<double>(k) / static_cast<double>(n);
  return {p, binomial_interval(config.method, k, n, config.confidence), k, n,
          compare_probability(formula.probability_op, p, formula.threshold)};
}

}  // namespace

Result<SmcResult> smc_check(const FormulaNode& formula, const Trace& trace,
                            const LiftingRegistry& registry, const SmcConfig& config) {
  const FormulaNode* phi = TRY(checked_body(formula, trace, config));
  std::optional<std::uint64_t> k;
  if (config.samples >= kGpuMinimumSamples) k = gpu_count(*phi, trace, registry, config);
  if (!k) k = TRY(count_successes(*phi, trace, registry, config.seed, config.samples));
  return estimate(formula, config, *k);
}

Result<SmcResult> smc_check_conservative(const FormulaNode& formula, const Trace& trace,
                                         const LiftingRegistry& registry, const SmcConfig& config) {
  SmcResult result = TRY(smc_check(formula, trace, registry, config));
  result.interval = clopper_pearson_bounds(result.satisfactions, result.samples, config.confidence);
  return result;
}

Result<std::pair<SmcResult, RobustnessDistribution>> smc_check_distribution(
    const FormulaNode& formula, const Trace& trace, const LiftingRegistry& registry,
    const SmcConfig& config) {
  const FormulaNode* phi = TRY(checked_body(formula, trace, config));
  const std::vector<double> values =
      TRY(sample_robustness_values(*phi, trace, registry, config.seed, config.samples));
  std::uint64_t k = 0;
  for (double v : values) k += is_success(v);
  return std::pair{estimate(formula, config, k), summarize_robustness(values)};
}

RobustnessDistribution summarize_robustness(std::span<const double> values) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double count = static_cast<double>(values.size());
  double sum = 0, lowest = kInf, highest = -kInf;
  for (double v : values) {
    sum += v;
    lowest = v < lowest ? v : lowest;  // a NaN value compares false and is skipped
    highest = v > highest ? v : highest;
  }
  const double mean = sum / count;
  double squares = 0;
  for (double v : values) squares += (v - mean) * (v - mean);
  return {values.size(), mean, squares / count, lowest, highest};
}

}  // namespace tolvar
