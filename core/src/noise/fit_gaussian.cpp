/*
 * Fits a normal distribution from the sample mean and the sample standard deviation. Fewer than
 * two samples, or any non-finite one, is refused first.
 */
#include <fmt/format.h>

#include <cmath>

#include "noise/fit_checks.hpp"
#include "noise/noise_checks.hpp"
#include "noise/noise_fit.hpp"

namespace tolvar {

Result<NoiseModel> fit_gaussian(std::span<const double> samples) {
  constexpr const char* kModel = "Gaussian MLE";
  const std::size_t n = samples.size();
  // At least two samples keep the divisor n - 1 positive.
  if (n < 2)
    return fail(EngineError::fit(fmt::format("need at least 2 samples, got {}", n), kModel));
  TRY_STATUS(noise::all_samples_finite(samples, kModel));
  double sum = 0.0;
  for (double x : samples) sum += x;
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  // Dividing by n - 1 gives the unbiased variance: for samples 1 and 3, the mean is 2, squares is
  // 2 and sigma is sqrt(2).
  for (double x : samples) squares += (x - mean) * (x - mean);
  // Only an overflowing sum can make these non-finite; the constructor then says so.
  return make_gaussian(mean, std::sqrt(squares / static_cast<double>(n - 1)));
}

}  // namespace tolvar
