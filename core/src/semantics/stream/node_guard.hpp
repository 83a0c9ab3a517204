#pragma once
// The refusal of nodes that read their operands at the current sample only.
#include "util/engine_error.hpp"

namespace tolvar {

// Until, since, next and the past windows need exact operand values. The monitorability rules
// keep future-time operators out of their operands, so a pending one means a compiler fault.
[[gnu::cold]] inline EngineError pending_operand_error() {
  return EngineError::unsupported(
      "a future-time operator nested where only present data is available");
}

}  // namespace tolvar
