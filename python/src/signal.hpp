#pragma once
// The trace classes.
#include "runtime/runtime.hpp"
#include "signal/trace.hpp"

namespace tolvar::py {

struct TraceClass : PyClass<TraceClass, Trace> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(TraceClass);

}  // namespace tolvar::py
