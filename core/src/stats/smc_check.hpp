#pragma once
// Fixed-sample statistical checking of P op threshold (phi): n noisy realisations of a trace,
// the fraction whose robustness of phi is at least 0, a binomial confidence interval for it, and
// the verdict of comparing the fraction with the threshold.
#include <cstdint>
#include <span>
#include <utility>

#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "probability/settings.hpp"
#include "signal/trace.hpp"
#include "stats/confidence_interval.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SmcResult {
  double probability;  // k / n
  ConfidenceInterval interval;
  std::uint64_t satisfactions;  // k
  std::uint64_t samples;        // n
  bool holds;                   // probability compared with the threshold of P
};

// The robustness values of an ensemble: population variance; min and max skip NaN values.
struct RobustnessDistribution {
  std::uint64_t count;
  double mean, variance, min, max;
};

// Checks, in this order: the formula is wrapped in P, at least one sample, a confidence
// strictly between 0 and 1, a trace with at least one time point. Runs of 100000 samples or
// more would be offered to a GPU first; the result does not depend on which path ran except
// through the generator each path draws from.
Result<SmcResult> smc_check(const FormulaNode& formula, const Trace& trace,
                            const LiftingRegistry& registry, const SmcConfig& config);

// smc_check with the Clopper-Pearson interval, whatever the configured method.
Result<SmcResult> smc_check_conservative(const FormulaNode& formula, const Trace& trace,
                                         const LiftingRegistry& registry, const SmcConfig& config);

// The same checks and estimate, always on the processor, with the distribution of the values.
Result<std::pair<SmcResult, RobustnessDistribution>> smc_check_distribution(
    const FormulaNode& formula, const Trace& trace, const LiftingRegistry& registry,
    const SmcConfig& config);

RobustnessDistribution summarize_robustness(std::span<const double> values);

}  // namespace tolvar
