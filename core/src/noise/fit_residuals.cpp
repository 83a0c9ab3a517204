/*
 * Turns paired ground-truth and sensor readings into residual samples for fitting noise:
 * differences sensor − truth for additive noise, ratios sensor / truth otherwise. Ratio mode skips
 * pairs whose truth is near zero, so its result can be shorter than the input.
 */
#include <fmt/format.h>

#include <cmath>

#include "noise/noise_residuals.hpp"

namespace tolvar {

namespace {
constexpr const char* kModel = "residual computation";
// Below this a truth value is taken for zero: no ratio against it means anything.
constexpr double kSmallestTruth = 1e-9;
}  // namespace

Result<std::vector<double>> noise_residuals(std::span<const double> truth,
                                            std::span<const double> sensor,
                                            NoiseInteraction interaction) {
  // The length test comes first, so sizes 0 and 3 report a mismatch rather than emptiness.
  if (truth.size() != sensor.size())
    return fail(EngineError::fit(fmt::format("ground truth has {} points but the sensor has {}",
                                             truth.size(), sensor.size()),
                                 kModel));
  if (truth.empty()) return fail(EngineError::fit("need at least one calibration pair", kModel));
  std::vector<double> residuals;
  residuals.reserve(truth.size());
  if (interaction == NoiseInteraction::Additive) {
    for (std::size_t i = 0; i < truth.size(); ++i) residuals.push_back(sensor[i] - truth[i]);
    return residuals;
  }
  // Example: truth {0, 2} and sensor {1, 3} give the single ratio 1.5.
  for (std::size_t i = 0; i < truth.size(); ++i)
    if (std::fabs(truth[i]) >= kSmallestTruth) residuals.push_back(sensor[i] / truth[i]);
  if (residuals.empty())
    return fail(EngineError::fit(
        "every ground-truth value is zero, so no multiplicative residual is defined", kModel));
  return residuals;
}

}  // namespace tolvar
