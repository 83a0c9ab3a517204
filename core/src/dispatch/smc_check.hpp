#pragma once
// Fixed-sample statistical checking of P op threshold (phi): n noisy realisations of a trace,
// the fraction whose robustness of phi is at least 0, a binomial confidence interval for it, and
// the verdict of comparing the fraction with the threshold. The successes are counted by one of
// two peers, the processor's sample loop (stats/) or a GPU (gpu/); this is the one place that
// chooses between them.
#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "probability/settings.hpp"
#include "signal/trace.hpp"
#include "stats/smc_estimate.hpp"
#include "util/result.hpp"

namespace tolvar {

// Checks, in this order: the formula is wrapped in P, at least one sample, a confidence
// strictly between 0 and 1, a trace with at least one time point. Runs of 100000 samples or
// more would be offered to a GPU first; the result does not depend on which path ran except
// through the generator each path draws from.
Result<SmcResult> smc_check(const FormulaNode& formula, const Trace& trace,
                            const LiftingRegistry& registry, const SmcConfig& config);

// smc_check with the Clopper-Pearson interval, whatever the configured method.
Result<SmcResult> smc_check_conservative(const FormulaNode& formula, const Trace& trace,
                                         const LiftingRegistry& registry, const SmcConfig& config);

}  // namespace tolvar
