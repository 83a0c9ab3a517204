/*
 * Turns a requested precision into a sample count. Each function checks epsilon, then its
 * probability argument, then evaluates its closed-form bound, rounds it up and saturates it to 64
 * bits.
 */
#include "stats/sample_size.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "probability/normal_quantile.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

Status check_epsilon(double epsilon, const char* subject) {
  // NaN and the infinities fail isfinite, so only finite positive epsilons pass.
  if (std::isfinite(epsilon) && epsilon > 0) return {};
  return fail(EngineError::invalid_config(
      "epsilon must be finite and positive, got " + number_text(epsilon), subject));
}

Status check_open_unit(const char* name, double value, const char* subject) {
  if (std::isfinite(value) && value > 0 && value < 1) return {};
  return fail(EngineError::invalid_config(
      std::string(name) + " must be in (0, 1), got " + number_text(value), subject));
}

std::uint64_t saturating_count(double count) {
  // 2^64 is exact as a double, and converting a value at or above it to uint64 is undefined, so
  // such counts saturate first.
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (count >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(count);
}

}  // namespace

Result<std::uint64_t> wilson_samples(double epsilon, double level) {
  constexpr const char* kSubject = "Wilson sample sizing";
  TRY_STATUS(check_epsilon(epsilon, kSubject));
  TRY_STATUS(check_open_unit("level", level, kSubject));
  const double z = z_score(level);
  // With z = 2 and epsilon 0.01, 4 / 0.0004 gives 10000 samples.
  return saturating_count(std::ceil(z * z / (4 * epsilon * epsilon)));
}

Result<std::uint64_t> chernoff_hoeffding_samples(double epsilon, double delta) {
  constexpr const char* kSubject = "Chernoff-Hoeffding";
  TRY_STATUS(check_epsilon(epsilon, kSubject));
  TRY_STATUS(check_open_unit("delta", delta, kSubject));
  // For delta 0.05 and epsilon 0.01, ln(40) ≈ 3.689 divided by 0.0002 gives 18444.4, rounded up to
  // 18445. A very small epsilon pushes the count past 2^64, where it saturates.
  return saturating_count(std::ceil(std::log(2 / delta) / (2 * epsilon * epsilon)));
}

}  // namespace tolvar
