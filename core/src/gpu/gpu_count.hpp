#pragma once
// The GPU branch of the fixed-sample check: k, the number of noisy realisations whose
// robustness is at least 0, counted on a WebGPU device, or a decline. A decline is never shown
// to the user: the processor loop then counts instead.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "noise/lifting.hpp"
#include "signal/trace.hpp"
#include "util/outcome.hpp"

namespace tolvar::gpu {

// Why a run was declined before it reached a device, in the order the checks run.
enum class CountDecline : std::uint8_t {
  NoGpuSampler,
  NoiseDisagrees,   // the device would not draw from a model as the processor does
  ValueOutOfRange,  // a literal, or a trace value when the base state is built, past the
                    // shader's bounded values
  SingleSample,
  TooManySamples,
  TooManyCells,
  Lowering,
  TooManyNodeCells,
  TooLarge,  // the module passes limits::kMaxGpuShaderBytes
  Checker,
  MissingSignal,
  InexactTime,
  WindowTimes,   // a window would select other samples in 32-bit time arithmetic
  TooManyLoops,  // an invocation's loops pass limits::kMaxGpuLoopIterations
};

// Everything the device needs, prepared on the host.
struct CountRun {
  std::string wgsl;
  bool temporal = false;
  // The values the noise is drawn around (one per variable, or V * L variable-major), then
  // the bounds of their conversion to 32 bits in the same order.
  std::vector<float> base_state;
  std::vector<float> noise_params;
  std::vector<float> times;
  // The most loop iterations one simulation invocation can run (see simulation_loop_bound).
  std::uint64_t loop_iterations = 0;
};

// The module and inputs for `phi` (the formula inside `P`) over `trace`, or why not.
Outcome<CountRun, CountDecline> prepare_count_run(const FormulaNode& phi, const Trace& trace,
                                                  const LiftingRegistry& registry);

std::optional<std::uint64_t> gpu_count_successes(const FormulaNode& phi, const Trace& trace,
                                                 const LiftingRegistry& registry, std::uint64_t n,
                                                 std::uint64_t seed);

}  // namespace tolvar::gpu
