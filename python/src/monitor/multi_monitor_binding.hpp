#pragma once
// The MultiMonitor class: several streaming formulas, ordinary or probabilistic, fed the same
// samples and answering with one verdict each, keyed by the caller's ids. Stays on its creating
// thread.
#include "monitor/multi_monitor.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct MultiMonitorClass : PyClass<MultiMonitorClass, MultiMonitor, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(MultiMonitorClass);

}  // namespace tolvar::py
