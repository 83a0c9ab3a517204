/*
 * Validates and runs Wald's sequential test. validate_sprt_config checks each setting in a fixed
 * order and builds the test. run_sprt draws samples one at a time through lifted_robustness.
 * sprt_check joins the two and puts in the caller's seed. Each sample adds the log-likelihood
 * ratio of a success or a failure, and the test stops at the first boundary crossed or when the
 * budget is spent.
 */
#include "stats/sprt.hpp"

#include <cmath>
#include <string>

#include "stats/sample_loops.hpp"
#include "util/number_text.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr const char* kSubject = "SPRT";

bool in_unit_interval(double x) { return x > 0 && x < 1; }  // NaN fails

EngineError out_of_range(const char* name, double value) {
  return EngineError::invalid_config(
      std::string(name) + " must be in (0, 1), got " + number_text(value), kSubject);
}

}  // namespace

Result<SprtTest> validate_sprt_config(double p0, double p1, double alpha, double beta,
                                      std::uint64_t max_samples) {
  if (!in_unit_interval(p0)) return fail(out_of_range("p0", p0));
  if (!in_unit_interval(p1)) return fail(out_of_range("p1", p1));
  // Checked after both values are known to be in range, so this message never shows NaN.
  if (!(p0 < p1))
    return fail(EngineError::invalid_config(
        "p0 (" + number_text(p0) + ") must be below p1 (" + number_text(p1) + ")", kSubject));
  if (!in_unit_interval(alpha)) return fail(out_of_range("alpha", alpha));
  if (!in_unit_interval(beta)) return fail(out_of_range("beta", beta));
  if (max_samples == 0)
    return fail(EngineError::invalid_config("max_samples must be positive", kSubject));
  return SprtTest{p0, p1, alpha, beta, max_samples, 42};
}

Result<SprtOutcome> run_sprt(const FormulaNode& formula, const Trace& trace,
                             const LiftingRegistry& registry, const SprtTest& test) {
  const FormulaNode* phi = TRY(probabilistic_body(formula));
  if (trace.empty()) return fail(EngineError::empty_trace());
  // One scratch copy serves every sample, since they run one after another on this thread.
  Trace scratch = trace;
  // With alpha = beta = 0.05, accept_h1 = ln(0.95 / 0.05) = ln 19 ≈ 2.944 and accept_h0 ≈ -2.944.
  const double accept_h1 = std::log((1 - test.beta) / test.alpha);
  const double accept_h0 = std::log(test.beta / (1 - test.alpha));
  // With p0 = 0.5 and p1 = 0.6, a success adds ln 1.2 ≈ 0.182 and a failure adds ln 0.8 ≈ -0.223;
  // from zero, 17 straight successes cross 2.944.
  const double success = std::log(test.p1) - std::log(test.p0);
  const double failure = std::log(1 - test.p1) - std::log(1 - test.p0);
  double llr = 0;
  for (std::uint64_t n = 1; n <= test.max_samples; ++n) {
    // Polled before each sample, so a stop request ends the test between samples with that status.
    TRY_STATUS(poll_stop());
    const double robustness =
        TRY(lifted_robustness(*phi, trace, registry, test.seed + (n - 1), scratch));
    llr += is_success(robustness) ? success : failure;
    // The upper boundary first: when the error rates put it below the lower one, a sum at or
    // above it accepts H1.
    if (llr >= accept_h1) return SprtOutcome{SprtVerdict::AcceptH1, n, 0.0};
    if (llr <= accept_h0) return SprtOutcome{SprtVerdict::AcceptH0, n, 0.0};
  }
  // The running sum is reported only here; a crossed boundary reports 0.
  return SprtOutcome{SprtVerdict::Inconclusive, test.max_samples, llr};
}

Result<SprtOutcome> sprt_check(const FormulaNode& formula, const Trace& trace,
                               const LiftingRegistry& registry, const SprtConfig& config) {
  SprtTest test = TRY(
      validate_sprt_config(config.p0, config.p1, config.alpha, config.beta, config.max_samples));
  // Validation takes no seed, so the configured one is copied in afterwards.
  test.seed = config.seed;
  return run_sprt(formula, trace, registry, test);
}

}  // namespace tolvar
