/*
 * Builds chance constraints and checks them by sampling. make_chance_constraint refuses a bad
 * target probability and fills in a missing confidence. validate_chance_constraint checks the
 * sample count and confidence, then sums the 0-or-1 outcomes from simulate_chance_samples into a
 * success count. That count gives the estimate and the Wilson lower bound, and the constraint
 * holds only when the bound reaches the target plus the tightening.
 */
#include "synthesis/chance/chance_constraint.hpp"

#include <cmath>
#include <numeric>
#include <utility>

#include "stats/confidence_interval.hpp"
#include "synthesis/chance/chance_sampling.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

constexpr const char* kContext = "chance constraint";
constexpr double kDefaultConfidence = 0.95;

}  // namespace

Result<ChanceConstraint> make_chance_constraint(Formula spec, double probability, double confidence,
                                                double tightening) {
  // The negated test also refuses NaN, because every comparison with NaN is false; 0 and 1
  // themselves pass.
  if (!(probability >= 0 && probability <= 1))
    return fail(EngineError::invalid_config(
        "target probability " + number_text(probability) + " must be in [0, 1]", kContext));
  // An unset confidence arrives as the default 0.0; NaN cannot mean anything else either.
  if (!(confidence > 0)) confidence = kDefaultConfidence;
  return ChanceConstraint{std::move(spec), probability, confidence, tightening};
}

Result<ChanceReport> validate_chance_constraint(const ChanceConstraint& constraint,
                                                const StochasticSystem& system,
                                                std::uint64_t samples, std::uint64_t seed) {
  if (samples == 0) return fail(EngineError::invalid_config("samples must be positive", kContext));
  const double c = constraint.confidence;
  // Rechecked here because construction keeps any positive confidence, such as 1 or 2.
  if (!(c > 0 && c < 1))
    return fail(EngineError::invalid_config(
        "confidence level " + number_text(c) + " must be in (0, 1)", kContext));

  const SampleValues<std::uint64_t> outcomes =
      TRY(simulate_chance_samples(*constraint.spec, system, seed, samples));
  const std::uint64_t successes =
      std::accumulate(outcomes.begin(), outcomes.end(), std::uint64_t{0});

  ChanceReport report;
  report.samples = samples;
  report.estimate = static_cast<double>(successes) / static_cast<double>(samples);
  const double lower = binomial_interval(IntervalMethod::Wilson, successes, samples, c).lower;
  // A NaN lower end is recorded as 0, so holds is then true only when probability plus tightening
  // is 0 or less.
  report.lower_bound = std::isnan(lower) ? 0.0 : lower;
  report.holds = report.lower_bound >= constraint.probability + constraint.tightening;
  return report;
}

std::string chance_report_text(const ChanceReport& report) {
  return "ChanceReport(estimate=" + number_text(report.estimate) +
         ", lower_bound=" + number_text(report.lower_bound) +
         ", holds=" + (report.holds ? "true" : "false") + ")";
}

}  // namespace tolvar
