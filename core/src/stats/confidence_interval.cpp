/*
 * Turns k successes in n trials into a confidence interval. Wilson and Agresti-Coull are closed
 * forms in the z score of the level, while Clopper-Pearson and Jeffreys invert beta CDFs through
 * beta_quantile. All four share the same guard that answers [0, 1] for zero trials or a level
 * outside (0, 1).
 */
#include "stats/confidence_interval.hpp"

#include <algorithm>
#include <cmath>

#include "probability/normal_quantile.hpp"
#include "stats/beta_function.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

// A NaN level fails both comparisons, so it lands here as undetermined.
bool undetermined(std::uint64_t trials, double level) {
  return !(level > 0 && level < 1) || trials == 0;
}

ConfidenceInterval whole_range(double level) { return {0, 1, level}; }

ConfidenceInterval wilson(double k, double n, double level) {
  const double z = z_score(level), z2 = z * z;
  const double p = k / n;
  // Worked example with z = 2, k = 0 and n = 4: the centre is 0.5 / 2 = 0.25 and the half width is
  // 1 · sqrt(4/64) = 0.25, which gives [0, 0.5].
  const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const double half_width = (z / (1 + z2 / n)) * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n));
  return {std::max(centre - half_width, 0.0), std::min(centre + half_width, 1.0), level};
}

ConfidenceInterval agresti_coull(double k, double n, double level) {
  const double z = z_score(level), z2 = z * z;
  const double n_adjusted = n + z2;
  // Adds z²/2 successes and z² trials before applying the normal approximation.
  const double p = (k + z2 / 2) / n_adjusted;
  const double half_width = z * std::sqrt(p * (1 - p) / n_adjusted);
  return {std::max(p - half_width, 0.0), std::min(p + half_width, 1.0), level};
}

}  // namespace

ConfidenceInterval binomial_interval(IntervalMethod method, std::uint64_t successes,
                                     std::uint64_t trials, double level) {
  // Clopper-Pearson and Jeffreys return from inside the switch and apply their own guard; only the
  // other two methods fall through.
  switch (method) {
    case IntervalMethod::ClopperPearson:
      return clopper_pearson_bounds(successes, trials, level);
    case IntervalMethod::Jeffreys:
      return jeffreys_bounds(successes, trials, level);
    case IntervalMethod::Wilson:
    case IntervalMethod::AgrestiCoull:
      break;
  }
  if (undetermined(trials, level)) return whole_range(level);
  // Clamping keeps p in [0, 1], so 1 - p under the square roots cannot go negative.
  const double k = static_cast<double>(std::min(successes, trials));
  const double n = static_cast<double>(trials);
  return method == IntervalMethod::Wilson ? wilson(k, n, level) : agresti_coull(k, n, level);
}

ConfidenceInterval clopper_pearson_bounds(std::uint64_t successes, std::uint64_t trials,
                                          double level) {
  if (undetermined(trials, level)) return whole_range(level);
  const double k = static_cast<double>(std::min(successes, trials));
  const double n = static_cast<double>(trials);
  const double alpha = 1 - level;
  // The lower bound is the alpha/2 quantile of Beta(k, n-k+1); with no successes its first shape
  // would be 0, so 0 is returned directly.
  const double lower = successes == 0 ? 0 : beta_quantile(alpha / 2, k, n - k + 1);
  // When every trial succeeds, n - k would be 0, so the upper bound is 1.
  const double upper = successes >= trials ? 1 : beta_quantile(1 - alpha / 2, k + 1, n - k);
  return {lower, upper, level};
}

ConfidenceInterval jeffreys_bounds(std::uint64_t successes, std::uint64_t trials, double level) {
  if (undetermined(trials, level)) return whole_range(level);
  const double k = static_cast<double>(std::min(successes, trials));
  const double n = static_cast<double>(trials);
  const double alpha = 1 - level;
  // These are the posterior shapes under a Beta(1/2, 1/2) prior; both stay positive, but the ends
  // are still pinned to 0 and 1.
  const double a = k + 0.5, b = n - k + 0.5;
  const double lower = successes == 0 ? 0 : beta_quantile(alpha / 2, a, b);
  const double upper = successes >= trials ? 1 : beta_quantile(1 - alpha / 2, a, b);
  return {lower, upper, level};
}

// Each number goes through number_text, so the output matches the number formatting of the
// engine's messages.
std::string confidence_interval_text(const ConfidenceInterval& interval) {
  return "ConfidenceInterval(lower=" + number_text(interval.lower) +
         ", upper=" + number_text(interval.upper) + ", level=" + number_text(interval.level) +
         ")";
}

}  // namespace tolvar
