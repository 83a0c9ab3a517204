#pragma once
// What the counting path needs for its count to be the processor's within sampling error. The
// device computes in 32-bit floats with its own random stream; where that could change the
// answer and the shader cannot tell, the run declines and the processor counts instead.
#include <cstdint>
#include <span>

#include "formula/formula.hpp"
#include "gpu/count_tiles.hpp"
#include "noise/noise_model.hpp"

namespace tolvar::gpu {

// Whether the device draws from the model as the processor does: every parameter zero or a
// normal 32-bit magnitude within the bounded-value limit; a truncated normal whose density is
// flat across its interval, or whose interval's nearer end lies within
// limits::kMaxGpuTruncatedNormalTail standard deviations of the mean and whose inversion errs by
// at most limits::kMaxGpuTruncatedNormalError; beta shapes that sum to at least
// limits::kMinGpuBetaShapeSum; a Poisson rate up to limits::kMaxGpuPoissonRate; at most
// limits::kMaxGpuBinomialTrials binomial trials.
bool noise_agrees(const NoiseModel& model);

// Whether a trace value or a literal of the formula fits the bounded values of the shader.
bool value_fits(double x);
bool literals_fit(const FormulaNode& phi);

// Whether every window, until and since of the temporal `phi` selects, for every sample of a
// trace at `times`, the samples the processor selects, when the shader compares 32-bit times
// (either rounding of a bound's text).
bool windows_select_as_processor(const FormulaNode& phi, std::span<const double> times);

// Whether a device run's count stands for the processor's: no sample divided by zero (the
// processor would raise), and the unresolved samples, counted as failures, could move the
// count by at most a tenth of its binomial standard deviation.
bool count_stands(const CountTotals& totals, std::uint64_t n);

}  // namespace tolvar::gpu
