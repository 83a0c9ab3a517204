#pragma once
// Which robustness semantics reads a trace.
#include <cstdint>

namespace tolvar {

// Discrete time reads the samples alone; dense time reads the piecewise-linear signal through
// them. The numbers are those the module shows.
enum class TimeSemantics : std::uint8_t { Discrete = 0, Dense = 1 };

// The same choice as a monitor's setting, under the name its settings show.
using TimeMode = TimeSemantics;

}  // namespace tolvar
