#pragma once
// The Bayesian sequential test: a Beta posterior over the probability p that a noisy
// realisation satisfies phi (uniform prior), updated sample after sample on the calling thread,
// until the Bayes factor for p > threshold against p <= threshold reaches the configured bound
// in either direction or the budget is spent.
#include <cstdint>

#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "probability/settings.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

enum class BayesVerdict : std::uint8_t {
  Holds = 0,
  Fails = 1,
  Inconclusive = 2,
};

struct BayesOutcome {
  BayesVerdict verdict;
  std::uint64_t samples;
  double posterior;  // the posterior probability that p > threshold when the test stopped
};

// Checks threshold in (0, 1), a finite Bayes factor above 1, a budget of at least one sample,
// then the formula's P and a non-empty trace. The threshold is the configuration's: the
// comparison and bound of P are not consulted. Sample j draws from seed + j, as in every
// sampling-based check, so the successes are those of the fixed-sample loop with the same seed.
Result<BayesOutcome> bayesian_sequential_test(const FormulaNode& formula, const Trace& trace,
                                              const LiftingRegistry& registry,
                                              const BayesConfig& config);

}  // namespace tolvar
