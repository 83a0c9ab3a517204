#pragma once
// A monitor over one formula: robustness over whole traces in the time mode of its settings,
// and a streaming monitor of the same formula, compiled the first time it is needed.
#include <optional>
#include <vector>

#include "formula/formula.hpp"
#include "monitor/monitor_config.hpp"
#include "monitor/stream_monitor.hpp"
#include "semantics/dense/robustness.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

struct FormulaMonitor {
  Formula formula;
  MonitorConfig config;
  std::optional<StreamMonitor> stream;  // absent until a streaming call compiles it
};

// The robustness at the first sample, at every sample, and the spans where it is negative. The
// stream is not used.
Result<double> monitor_robustness(const FormulaMonitor& monitor, const Trace& trace);
Result<std::vector<double>> monitor_robustness_signal(const FormulaMonitor& monitor,
                                                      const Trace& trace);
Result<std::vector<ViolationSpan>> monitor_violations(const FormulaMonitor& monitor,
                                                      const Trace& trace);

// The streaming monitor, compiled now if it is absent. A formula that cannot be monitored
// leaves it absent, so the next streaming call tries again and fails alike.
Result<StreamMonitor*> ensure_stream(FormulaMonitor& monitor);

// Replays a whole trace through a streaming monitor, continuing from its state: every symbol
// needs a signal of the trace (checked before any sample), then each sample goes through the
// checks and the step of push_packed. On a failure, or a request to stop between two samples
// (util/stop_request.hpp), the samples before it stay taken in.
Result<std::vector<StreamVerdict>> run_stream(StreamMonitor& monitor, const Trace& trace);

}  // namespace tolvar
