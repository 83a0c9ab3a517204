// The bodies of Monitor's own members, and the OnlineMonitor class. Bodies unpack, call the
// engine's monitors and turn each verdict into a Robustness.
#include "monitor/monitor_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "formula/printer.hpp"
#include "monitor/monitor_bodies_binding.hpp"
#include "monitor/probabilistic_monitor.hpp"
#include "monitor/stream_sample_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "probability/settings_binding.hpp"

namespace tolvar::py {
namespace {

// Streaming members shared by both classes.

RobustnessValue push_named(StreamMonitor& stream, double time, const NamedSample& sample) {
  // Feeds the dictionary's (name, value) pairs to the stream at `time`. An engine error becomes a
  // Python exception through or_raise; otherwise the verdict is turned into a Robustness.
  return robustness_fields(or_raise(push_sample(stream, sample.pairs(), time)));
}

std::optional<double> last_probability_of(const StreamMonitor* stream) {
  // A null stream yields nullopt, so a Monitor that has never streamed returns None. Otherwise the
  // root's last probability is returned, which may itself be empty.
  return stream ? stream->root->last_probability() : std::nullopt;
}

}  // namespace

// Monitor

Ref monitor_new(PyTypeObject* type, Args<kMonitorNew>& a) {
  FormulaMonitor monitor;
  // The config is optional. Without it the FormulaMonitor keeps its default-constructed settings.
  // With it the settings are assigned by value, so later changes to the Config object do not reach
  // this monitor.
  if (const auto config = a.get<1>()) monitor.config = **config;
  // FormulaOrText lets the argument be either a Formula object or formula text.
  monitor.formula = formula_argument(a.get<0>(), FormulaRefusal::FormulaOrText);
  return new_object_of<MonitorClass>(type, std::move(monitor));
}

Formula monitor_formula(PyObject* self) { return borrow<MonitorClass>(self)->formula; }
MonitorConfig monitor_config(PyObject* self) { return borrow<MonitorClass>(self)->config; }

double monitor_robustness_of(PyObject* self, Args<kMonitorTrace>& a) {
  auto monitor = borrow<MonitorClass>(self);
  return or_raise(monitor_robustness(*monitor, *a.get<0>()));
}
std::vector<double> monitor_signal(PyObject* self, Args<kMonitorTrace>& a) {
  auto monitor = borrow<MonitorClass>(self);
  return or_raise(monitor_robustness_signal(*monitor, *a.get<0>()));
}
std::vector<IntervalValue> monitor_violation_spans(PyObject* self, Args<kMonitorTrace>& a) {
  auto monitor = borrow<MonitorClass>(self);
  std::vector<IntervalValue> spans;
  // Each engine span is narrowed to its start and end to form the Python-side interval.
  for (const ViolationSpan& span : or_raise(monitor_violations(*monitor, *a.get<0>())))
    spans.push_back({span.start, span.end});
  return spans;
}

RobustnessValue monitor_update(PyObject* self, Args<kMonitorUpdate>& a) {
  auto monitor = borrow_mut<MonitorClass>(self);
  const double time = a.get<0>();
  const NamedSample sample(a.get<1>());
  // ensure_stream hands back the monitor's stream or raises. update, update_packed and
  // symbol_index all go through it, while reset and last_probability test monitor->stream
  // directly.
  return push_named(*or_raise(ensure_stream(*monitor)), time, sample);
}

RobustnessValue monitor_update_packed(PyObject* self, Args<kMonitorUpdatePacked>& a) {
  auto monitor = borrow_mut<MonitorClass>(self);
  const double time = a.get<0>();
  // The values are positional, in the order that symbol_index reports for each name.
  const std::vector<double> values = a.get<1>();
  StreamMonitor& stream = *or_raise(ensure_stream(*monitor));
  return robustness_fields(or_raise(push_packed(stream, values, time)));
}

std::optional<std::size_t> monitor_symbol_index(PyObject* self, Args<kMonitorSymbolName>& a) {
  // The borrow is mutable even for a lookup, because ensure_stream may have to set up the stream
  // first.
  auto monitor = borrow_mut<MonitorClass>(self);
  const std::string_view name = a.get<0>();
  return symbol_position(*or_raise(ensure_stream(*monitor)), name);
}

void monitor_reset(PyObject* self) {
  auto monitor = borrow_mut<MonitorClass>(self);
  // If no streaming call has happened yet there is no stream, and reset does nothing.
  if (monitor->stream) reset_stream_monitor(*monitor->stream);
}

std::optional<double> monitor_last_probability(PyObject* self) {
  auto monitor = borrow<MonitorClass>(self);
  // Turns the optional stream into a pointer for the shared helper; it is null before streaming
  // starts.
  return last_probability_of(monitor->stream ? &*monitor->stream : nullptr);
}

std::string monitor_repr(PyObject* self) {
  return fmt::format("Monitor({})", format_formula(*borrow<MonitorClass>(self)->formula));
}

// OnlineMonitor

namespace {

constexpr Signature kOnlineNew{arg<PyObject*>("formula")};
Ref online_new(PyTypeObject* type, Args<kOnlineNew>& a) {
  // The formula is compiled straight into the StreamMonitor that the object holds. A compile error
  // raises before any object is created.
  const Formula formula = formula_argument(a.get<0>(), FormulaRefusal::FormulaOrText);
  return new_object_of<OnlineMonitorClass>(type, or_raise(compile_stream_monitor(formula)));
}

// The settings are checked before the formula, as the engine checks them before compiling.
constexpr Signature kWithLifting{arg<PyObject*>("formula"),
                                 arg<Shared<LiftingRegistryClass>>("lifting"),
                                 arg<Shared<SmcConfigClass>>("config", none)};
StreamMonitor online_with_lifting(Args<kWithLifting>& a) {
  auto lifting = a.get<1>();
  SmcConfig config;
  // Without a config, a default-constructed SmcConfig is used.
  if (const auto given = a.get<2>()) config = **given;
  const Formula formula = formula_argument(a.get<0>(), FormulaRefusal::FormulaOrText);
  // The result is a StreamMonitor, the same value type the class wraps, so with_lifting returns an
  // OnlineMonitor that runs the probabilistic engine.
  return or_raise(build_probabilistic_monitor(formula, *lifting, config));
}

std::size_t online_variable_count(PyObject* self) {
  // The symbol table's size is the length a packed sample must have, and it is also the count the
  // repr shows.
  return borrow<OnlineMonitorClass>(self)->symbols->size();
}

RobustnessValue online_update(PyObject* self, Args<kMonitorUpdate>& a) {
  auto stream = borrow_mut<OnlineMonitorClass>(self);
  const double time = a.get<0>();
  const NamedSample sample(a.get<1>());
  // Here the object is itself the stream, so no ensure_stream step is needed, unlike Monitor's
  // update.
  return push_named(*stream, time, sample);
}

RobustnessValue online_update_packed(PyObject* self, Args<kMonitorUpdatePacked>& a) {
  auto stream = borrow_mut<OnlineMonitorClass>(self);
  const double time = a.get<0>();
  const std::vector<double> values = a.get<1>();
  return robustness_fields(or_raise(push_packed(*stream, values, time)));
}

std::vector<RobustnessValue> online_run(PyObject* self, Args<kMonitorTrace>& a) {
  auto stream = borrow_mut<OnlineMonitorClass>(self);
  auto trace = a.get<0>();
  // Verdicts are converted in the order run_stream returns them. An error raises before any
  // Robustness is built.
  const std::vector<StreamVerdict> verdicts = or_raise(run_stream(*stream, *trace));
  std::vector<RobustnessValue> out;
  out.reserve(verdicts.size());
  for (const StreamVerdict& v : verdicts) out.push_back(robustness_fields(v));
  return out;
}

std::optional<std::size_t> online_symbol_index(PyObject* self, Args<kMonitorSymbolName>& a) {
  // A shared borrow suffices, unlike Monitor's symbol_index, because this stream always exists.
  auto stream = borrow<OnlineMonitorClass>(self);
  return symbol_position(*stream, a.get<0>());
}

void online_reset(PyObject* self) { reset_stream_monitor(*borrow_mut<OnlineMonitorClass>(self)); }

std::optional<double> online_last_probability(PyObject* self) {
  // The address of the borrowed stream is never null, so the helper always reads the root's
  // probability.
  return last_probability_of(&*borrow<OnlineMonitorClass>(self));
}

std::string online_repr(PyObject* self) {
  return fmt::format("OnlineMonitor(variables={})", online_variable_count(self));
}

}  // namespace

// The streaming members reuse the documentation strings shared with Monitor, so both classes
// describe update, reset and the rest in the same words.
const ClassDecl OnlineMonitorClass::decl{
    "OnlineMonitor",
    "A streaming monitor that folds one timestamped sample at a time.",
    {
        constructor<online_new>(),
        static_method<"with_lifting", online_with_lifting>(
            "A streaming monitor for a P~p(phi) formula lifted through the registry."),
        getter<"variable_count", online_variable_count>(
            "The number of variables, the length of a packed sample."),
        method<"update", online_update>(kUpdateDoc),
        method<"update_packed", online_update_packed>(kUpdatePackedDoc),
        method<"run", online_run>("Replay a whole trace, returning the per-sample verdict."),
        method<"symbol_index", online_symbol_index>(kSymbolIndexDoc),
        method<"reset", online_reset>(kResetDoc),
        method<"last_probability", online_last_probability>(kLastProbabilityDoc),
        slot<Py_tp_repr, online_repr>(),
    },
    "_tolvar::monitor::OnlineMonitor"};

}  // namespace tolvar::py
