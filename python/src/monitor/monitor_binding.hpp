#pragma once
// The monitor classes: Monitor (one formula with its settings, over whole traces or sample by
// sample) and OnlineMonitor (one streaming monitor). Both stay on their creating thread.
#include "monitor/monitor.hpp"
#include "monitor/stream_monitor.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct MonitorClass : PyClass<MonitorClass, FormulaMonitor, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};
struct OnlineMonitorClass : PyClass<OnlineMonitorClass, StreamMonitor, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(MonitorClass);
TOLVAR_PY_VALUE_CLASS(OnlineMonitorClass);

}  // namespace tolvar::py
