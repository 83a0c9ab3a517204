#pragma once
// Rare violation probabilities of a stochastic model by fixed-effort adaptive multilevel
// splitting on a WebGPU device: the device simulates and scores every particle in parallel,
// the host keeps the levels, the running product and the choice of survivors. There is no
// processor fallback: every problem is an engine error.
#include <cstdint>

#include "formula/formula.hpp"
#include "probability/settings.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

struct GpuSplittingEstimate {
  double violation_probability = 0;
  std::uint64_t particles = 0;
  std::uint32_t levels = 0;  // resampling rounds done, at most 64
};

// `formula` is P op p (always[0, b](psi)) with psi atemporal; the comparison and threshold of P
// are not used. Everything lives for the call and runs on the calling thread.
Result<GpuSplittingEstimate> gpu_splitting_estimate(const FormulaNode& formula,
                                                    const SimModel& model,
                                                    const RareEventConfig& config);

}  // namespace tolvar::gpu
