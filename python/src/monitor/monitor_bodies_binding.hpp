#pragma once
// The bodies of Monitor's own members: construction, whole-trace evaluation and streaming. The
// class's table (monitor_class.cpp) lists them beside the statistical checks stats/ gives the
// class, so it is assembled above both. The signatures are shared with OnlineMonitor's bodies.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/formula_binding.hpp"
#include "formula/interval_binding.hpp"
#include "monitor/config_binding.hpp"
#include "monitor/monitor_binding.hpp"
#include "runtime/runtime.hpp"
#include "signal/signal_binding.hpp"

namespace tolvar::py {

inline constexpr Signature kMonitorTrace{arg<Shared<TraceClass>>("trace")};
inline constexpr Signature kMonitorUpdate{arg<double>("time"), arg<Dict>("values")};
inline constexpr Signature kMonitorUpdatePacked{arg<double>("time"),
                                                arg<std::vector<double>>("values")};
inline constexpr Signature kMonitorSymbolName{arg<std::string_view>("name")};
inline constexpr const char* kLastProbabilityDoc =
    "The satisfaction probability estimated at the last update.";
// Streaming members Monitor and OnlineMonitor share, with their documentation.
inline constexpr const char* kUpdateDoc =
    "Advance the stream to `time` with `values`, keyed by variable name, and return the verdict.";
inline constexpr const char* kUpdatePackedDoc =
    "Advance the stream to `time` with `values` in symbol order, and return the verdict.";
inline constexpr const char* kSymbolIndexDoc =
    "The position of the variable `name` in a packed sample, or None.";
inline constexpr const char* kResetDoc = "Rewind the stream so that its times can start over.";

// The formula is read by the body: text is parsed, a Formula shared.
inline constexpr Signature kMonitorNew{arg<PyObject*>("formula"),
                                       arg<Shared<ConfigClass>>("config", none)};
Ref monitor_new(PyTypeObject* type, Args<kMonitorNew>& a);

Formula monitor_formula(PyObject* self);
MonitorConfig monitor_config(PyObject* self);

double monitor_robustness_of(PyObject* self, Args<kMonitorTrace>& a);
std::vector<double> monitor_signal(PyObject* self, Args<kMonitorTrace>& a);
std::vector<IntervalValue> monitor_violation_spans(PyObject* self, Args<kMonitorTrace>& a);

// Streaming, one sample at a time.
RobustnessValue monitor_update(PyObject* self, Args<kMonitorUpdate>& a);
RobustnessValue monitor_update_packed(PyObject* self, Args<kMonitorUpdatePacked>& a);
std::optional<std::size_t> monitor_symbol_index(PyObject* self, Args<kMonitorSymbolName>& a);
void monitor_reset(PyObject* self);
std::optional<double> monitor_last_probability(PyObject* self);

std::string monitor_repr(PyObject* self);

}  // namespace tolvar::py
