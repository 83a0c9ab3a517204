/*
 * Declares the Python classes Trace and PreparedTrace, each wrapping the core type of the same
 * name through PyClass, with their ClassDecl tables defined in signal_binding.cpp.
 */
#pragma once
// The trace classes: Trace and PreparedTrace.
#include "runtime/runtime.hpp"
#include "signal/interpolation.hpp"
#include "signal/trace.hpp"

namespace tolvar::py {

struct TraceClass : PyClass<TraceClass, Trace> {
  static const ClassDecl decl;
};
struct PreparedTraceClass : PyClass<PreparedTraceClass, PreparedTrace> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(TraceClass);
TOLVAR_PY_VALUE_CLASS(PreparedTraceClass);

}  // namespace tolvar::py
