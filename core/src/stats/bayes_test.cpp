/*
 * Runs a Bayesian sequential test: each round scores phi against the trace with its own seed,
 * counts a success, and recomputes F, the posterior probability under a uniform prior that the
 * success probability is at most theta. The loop stops as soon as the Bayes factor in favour of
 * either side reaches the configured bound, or it reports Inconclusive once max_samples rounds are
 * spent.
 */
#include "stats/bayes_test.hpp"

#include <cmath>
#include <string>

#include "stats/beta_function.hpp"
#include "stats/sample_loops.hpp"
#include "util/number_text.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr const char* kSubject = "Bayesian SMC";

Status check_config(const BayesConfig& config) {
  if (!(config.threshold > 0 && config.threshold < 1))
    return fail(EngineError::invalid_config(
        "threshold must be in (0, 1), got " + number_text(config.threshold), kSubject));
  if (!(std::isfinite(config.bayes_factor) && config.bayes_factor > 1))
    return fail(EngineError::invalid_config(
        "bayes_factor must exceed 1, got " + number_text(config.bayes_factor), kSubject));
  if (config.max_samples == 0)
    return fail(EngineError::invalid_config("max_samples must be positive", kSubject));
  return {};
}

}  // namespace

Result<BayesOutcome> bayesian_sequential_test(const FormulaNode& formula, const Trace& trace,
                                              const LiftingRegistry& registry,
                                              const BayesConfig& config) {
  TRY_STATUS(check_config(config));
  const FormulaNode* phi = TRY(probabilistic_body(formula));
  if (trace.empty()) return fail(EngineError::empty_trace());
  const double theta = config.threshold, factor = config.bayes_factor;
  // A working copy that each lifting call receives as scratch space, while the original trace is
  // what gets scored.
  Trace scratch = trace;
  std::uint64_t k = 0;
  double below = 0;  // F: the posterior probability that p <= theta
  for (std::uint64_t n = 1; n <= config.max_samples; ++n) {
    TRY_STATUS(poll_stop());
    // Round n uses seed + (n - 1), so round 1 draws from the configured seed itself.
    const double robustness =
        TRY(lifted_robustness(*phi, trace, registry, config.seed + (n - 1), scratch));
    k += is_success(robustness);
    // After k successes in n rounds the posterior is Beta(k + 1, n - k + 1), and F is its CDF at
    // theta. For example, with n = 1, k = 1 and theta = 0.5, Beta(2, 1) gives F = 0.25.
    below = regularized_incomplete_beta(double(k + 1), double(n - k + 1), theta);
    // Products rather than ratios: F or 1 - F may be 0. A NaN F passes neither test.
    if (theta * (1 - below) >= factor * below * (1 - theta))
      return BayesOutcome{BayesVerdict::Holds, n, 1 - below};
    // This is the factor for p <= theta: F/(1-F) divided by the prior odds theta/(1-theta), with
    // both sides multiplied out. With theta = 0.5 and factor 3, the test fails once F >= 0.75.
    if (below * (1 - theta) >= factor * (1 - below) * theta)
      return BayesOutcome{BayesVerdict::Fails, n, 1 - below};
  }
  // The loop runs at least once because max_samples is positive, so `below` always comes from a
  // computed posterior.
  return BayesOutcome{BayesVerdict::Inconclusive, config.max_samples, 1 - below};
}

}  // namespace tolvar
