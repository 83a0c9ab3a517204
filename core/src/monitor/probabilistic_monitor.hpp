#pragma once
// A streaming monitor for P op p (phi) over a cloud of noisy particles (ProbabilisticNode).
#include "formula/formula.hpp"
#include "monitor/stream_monitor.hpp"
#include "noise/lifting.hpp"
#include "probability/settings.hpp"
#include "util/result.hpp"

namespace tolvar {

// Checks the settings (at least one sample, a confidence strictly between 0 and 1) and the
// formula's monitorability, then compiles one copy of phi per particle; particle i draws from
// the generator of config.seed + i (wrapping). The registry is copied: later changes to it do
// not reach the monitor. A formula without P at its root compiles as compile_stream_monitor
// does, and the registry and seed go unused. Too many particles for memory throw MemoryRefused
// once phi has compiled, before any particle is made.
Result<StreamMonitor> build_probabilistic_monitor(const Formula& formula,
                                                  const LiftingRegistry& registry,
                                                  const SmcConfig& config);

}  // namespace tolvar
