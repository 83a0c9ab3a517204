#pragma once
// SafetyFilter: the least-restrictive safety shield over an actuator box and barrier rows.
#include "runtime/runtime.hpp"
#include "synthesis/cbf/safety_filter.hpp"

namespace tolvar::py {

struct SafetyFilterClass : PyClass<SafetyFilterClass, SafetyFilter> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(SafetyFilterClass);

}  // namespace tolvar::py
