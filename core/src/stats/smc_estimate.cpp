/*
 * Holds the start and the end of every fixed-sample check of P. smc_checked_body unwraps P and
 * validates the settings and the trace. smc_estimate turns k successes into the fraction, the
 * interval and the verdict. smc_check_distribution puts the two around sample_robustness_values,
 * so every value is kept: successes are counted from those values, and the values are summarised
 * by summarize_robustness.
 */
#include "stats/smc_estimate.hpp"

#include <limits>

#include "probability/probability_comparison.hpp"
#include "stats/sample_loops.hpp"

namespace tolvar {

Result<const FormulaNode*> smc_checked_body(const FormulaNode& formula, const Trace& trace,
                                            const SmcConfig& config) {
  const FormulaNode* phi = TRY(probabilistic_body(formula));
  // The settings are checked before the trace, so bad settings are reported even when the trace is
  // also empty.
  TRY_STATUS(check_smc_config(config));
  if (trace.empty()) return fail(EngineError::empty_trace());
  return phi;
}

SmcResult smc_estimate(const FormulaNode& formula, const SmcConfig& config, std::uint64_t k) {
  const std::uint64_t n = config.samples;
  // k / n is taken in doubles; smc_checked_body refuses zero samples.
  const double p = static_cast<double>(k) / static_cast<double>(n);
  return {p, binomial_interval(config.method, k, n, config.confidence), k, n,
          compare_probability(formula.probability_op, p, formula.threshold)};
}

Result<std::pair<SmcResult, RobustnessDistribution>> smc_check_distribution(
    const FormulaNode& formula, const Trace& trace, const LiftingRegistry& registry,
    const SmcConfig& config) {
  const FormulaNode* phi = TRY(smc_checked_body(formula, trace, config));
  const SampleValues<double> values =
      TRY(sample_robustness_values(*phi, trace, registry, config.seed, config.samples));
  std::uint64_t k = 0;
  // Counted with the same is_success rule as count_successes, so a NaN value is a failure.
  for (double v : values) k += is_success(v);
  return std::pair{smc_estimate(formula, config, k), summarize_robustness(values)};
}

RobustnessDistribution summarize_robustness(std::span<const double> values) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // An empty span gives count 0, so mean and variance are 0/0 = NaN while min and max stay at +inf
  // and -inf.
  const double count = static_cast<double>(values.size());
  double sum = 0, lowest = kInf, highest = -kInf;
  for (double v : values) {
    // A NaN value still enters the sum, which makes mean and variance NaN even though min and max
    // skip it.
    sum += v;
    lowest = v < lowest ? v : lowest;  // a NaN value compares false and is skipped
    highest = v > highest ? v : highest;
  }
  const double mean = sum / count;
  double squares = 0;
  // A second pass around the finished mean, divided by count rather than count - 1: for 1, 2, 3
  // the mean is 2, the squares sum to 2 and the variance is 2/3.
  for (double v : values) squares += (v - mean) * (v - mean);
  return {values.size(), mean, squares / count, lowest, highest};
}

}  // namespace tolvar
