#pragma once
// What every fixed-sample check of P op threshold (phi) shares, wherever its samples were
// counted: the checks it starts with, and the estimate from k successes in n (the fraction, a
// binomial confidence interval for it and the verdict of comparing the fraction with the
// threshold). Also the check that keeps every robustness value, which runs on the processor
// alone. The check that may count on a GPU is dispatch/smc_check.hpp.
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
// strictly between 0 and 1, a trace with at least one time point. Phi, the formula inside P, on
// success.
Result<const FormulaNode*> smc_checked_body(const FormulaNode& formula, const Trace& trace,
                                            const SmcConfig& config);

// The estimate from k successes among config.samples draws.
SmcResult smc_estimate(const FormulaNode& formula, const SmcConfig& config, std::uint64_t k);

// The checks and estimate of smc_check, always on the processor, with the distribution of the
// values.
Result<std::pair<SmcResult, RobustnessDistribution>> smc_check_distribution(
    const FormulaNode& formula, const Trace& trace, const LiftingRegistry& registry,
    const SmcConfig& config);

RobustnessDistribution summarize_robustness(std::span<const double> values);

}  // namespace tolvar
