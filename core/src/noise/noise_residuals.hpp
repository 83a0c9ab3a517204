#pragma once
// Calibration residuals: what a sensor read against the ground truth, under the interaction a
// noise model will be lifted with, ready for a fit.
#include <span>
#include <vector>

#include "noise/lifting.hpp"
#include "util/result.hpp"

namespace tolvar {

// Additive: sensor - truth for every pair. Multiplicative: sensor / truth for every pair whose
// truth is at least 1e-9 in magnitude, the others skipped. Values are not checked for
// finiteness: the fits and the bootstrap constructor do that.
Result<std::vector<double>> noise_residuals(std::span<const double> truth,
                                            std::span<const double> sensor,
                                            NoiseInteraction interaction);

}  // namespace tolvar
