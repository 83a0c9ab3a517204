// The Trace and PreparedTrace classes: traces built, read, inspected and resampled from Python.
#include "signal/signal_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "signal/float_column_binding.hpp"
#include "signal/ingest/csv.hpp"
#include "signal/ingest/read_path.hpp"
#include "signal/interpolation_binding.hpp"
#include "util/quoted_text_binding.hpp"

namespace tolvar::py {
namespace {

using Self = Shared<TraceClass>;

// A column found finite while it was read in is not read again to check it.
void add_column(Trace& trace, std::string_view name, FloatColumn column) {
  // A column already found finite while it was copied goes to add_finite_signal, which skips a
  // second scan; any other column goes to add_signal, and whatever error either one reports is
  // raised here.
  or_raise(column.finite ? add_finite_signal(trace, name, std::move(column.values))
                         : add_signal(trace, name, std::move(column.values)));
}

// Entries are converted and added one at a time, in the dictionary's order, so a bad entry is
// reported after the earlier ones were added; their conversion errors carry no argument name.
void add_signal_entries(Trace& trace, Dict signals) {
  // The key is turned into an owned std::string before the value is converted, and each column is
  // added as soon as it is read, so entries before a failing one stay in the trace.
  for_each_item(signals, [&](PyObject* key, PyObject* value) {
    std::string name = Convert<std::string>::from(key);
    add_column(trace, name, Convert<FloatColumn>::from(value));
  });
}

// The key of trace[name] and `name in trace`, with the argument name on a TypeError.
std::string_view signal_name(PyObject* key) {
  // Any conversion failure is replaced by an argument error naming "name", so trace[1] and 1 in
  // trace report which argument was wrong.
  try {
    return Convert<std::string_view>::from(key);
  } catch (const PythonError&) {
    raise_argument_error("name");
  }
}

constexpr Signature kTraceNew{arg<TimeColumn>("times"), arg<Dict>("signals", none)};
Ref trace_new(PyTypeObject* type, Args<kTraceNew>& a) {
  TimeColumn times = a.get<0>();
  const std::optional<Dict> signals = a.get<1>();
  // validate_times runs only when the check made during the copy failed, so it supplies the
  // precise error; good times are never scanned a second time.
  if (!times.finite_and_increasing) or_raise(validate_times(times.values));
  Trace trace = make_trace(std::move(times.values));
  // If an entry fails, the exception leaves this function before new_object_of is reached, so the
  // partly filled trace is dropped and no Trace object is created.
  if (signals) add_signal_entries(trace, *signals);
  return new_object_of<TraceClass>(type, std::move(trace));
}

constexpr Signature kIndexed{arg<std::uint64_t>("len")};
Trace trace_indexed(Args<kIndexed>& a) {
  const std::uint64_t length = a.get<0>();
  // The length arrives as an unsigned 64-bit value and is narrowed to size_t for indexed_trace.
  return indexed_trace(std::size_t(length));
}

constexpr Signature kText{arg<std::string_view>("text")};
// One body serves from_csv and from_tsv; only the delimiter passed to read_delimited differs.
template <char Delimiter>
Trace trace_from_text(Args<kText>& a) {
  return or_raise(read_delimited(a.get<0>(), Delimiter));
}

constexpr Signature kFromPath{arg<std::string_view>("path")};
Trace trace_from_path(Args<kFromPath>& a) { return or_raise(read_trace_file(a.get<0>())); }

constexpr Signature kAddSignal{arg<std::string>("name"), arg<FloatColumn>("values")};
// The name is copied into its own string before add_column, which takes the column by value.
void trace_add_signal(PyObject* self, Args<kAddSignal>& a) {
  auto trace = borrow_mut<TraceClass>(self);
  std::string name = a.get<0>();
  add_column(*trace, name, a.get<1>());
}

constexpr Signature kAddSignals{arg<Dict>("signals")};
void trace_add_signals(PyObject* self, Args<kAddSignals>& a) {
  auto trace = borrow_mut<TraceClass>(self);
  add_signal_entries(*trace, a.get<0>());
}

constexpr Signature kGet{arg<std::string_view>("name"), arg<PyObject*>("default", none)};
// default is a raw object that may be absent; when it is, None is returned, borrowed rather than
// created.
Ref trace_get(PyObject* self, Args<kGet>& a) {
  Self trace = borrow<TraceClass>(self);
  const std::vector<double>* values = trace->lookup(a.get<0>());
  if (values) return to_numpy(*values);
  return Ref::borrow(a.get<1>().value_or(Py_None));
}

constexpr Signature kResample{arg<std::vector<double>>("times"), arg<Interpolation>("interp")};
// The times are converted as a plain vector with no read-in check, so any requirement on them is
// left to resample_trace, whose errors are raised here.
Trace trace_resample(PyObject* self, Args<kResample>& a) {
  Self trace = borrow<TraceClass>(self);
  std::vector<double> times = a.get<0>();
  const Interpolation mode = a.get<1>();
  return or_raise(resample_trace(*trace, std::move(times), mode));
}

constexpr Signature kPrepare{arg<Interpolation>("interp")};
// prepare_trace has no error to unwrap, so the result becomes a PreparedTrace object directly.
PreparedTrace trace_prepare(PyObject* self, Args<kPrepare>& a) {
  Self trace = borrow<TraceClass>(self);
  return prepare_trace(*trace, a.get<0>());
}

// Returns a copy of the stored times, so changes to the result never reach the trace.
std::vector<double> trace_times(PyObject* self) { return borrow<TraceClass>(self)->times; }
std::vector<std::string> trace_variables(PyObject* self) {
  return borrow<TraceClass>(self)->names();
}
bool trace_is_empty(PyObject* self) { return borrow<TraceClass>(self)->empty(); }

std::size_t trace_length(PyObject* self) { return borrow<TraceClass>(self)->length(); }

// A missing name raises KeyError with the name as its argument; throwing PythonError with the
// error already set lets the binding layer pass it on to Python unchanged.
Ref trace_subscript(PyObject* self, PyObject* key) {
  Self trace = borrow<TraceClass>(self);
  const std::string_view name = signal_name(key);
  if (const std::vector<double>* values = trace->lookup(name)) return to_numpy(*values);
  PyErr_SetObject(PyExc_KeyError, to_py(name).get());
  throw PythonError{};
}

bool trace_contains(PyObject* self, PyObject* key) {
  Self trace = borrow<TraceClass>(self);
  return trace->contains(signal_name(key));
}

// A snapshot of the names: adding signals while iterating changes nothing.
Ref trace_iter(PyObject* self) {
  // The names are first built into a Python object and the iterator is taken over that object, not
  // over the live trace.
  Ref names = to_py(borrow<TraceClass>(self)->names());
  return owned(PyObject_GetIter(names.get()));
}

std::string trace_repr(PyObject* self) {
  Self trace = borrow<TraceClass>(self);
  // The variable names are added by append_quoted_list, so names with odd characters are shown
  // quoted.
  std::string out = fmt::format("Trace(len={}, variables=", trace->length());
  append_quoted_list(out, trace->names());
  out.push_back(')');
  return out;
}

// PreparedTrace

constexpr Signature kTimes{arg<std::vector<double>>("times")};
Trace prepared_resample(PyObject* self, Args<kTimes>& a) {
  // Only reads the prepared coefficients, so shared access is enough; each call works from the
  // same PreparedTrace.
  auto prepared = borrow<PreparedTraceClass>(self);
  return or_raise(resample_prepared(*prepared, a.get<0>()));
}

}  // namespace

// Besides the methods, the slots make len(trace), trace[name], name in trace, iteration over names
// and repr() work.
const ClassDecl TraceClass::decl{
    "Trace",
    "A multivariate signal.",
    {
        constructor<trace_new>(),
        getter<"times", trace_times>(
            "The sample times, in the trace's time units, as a new array."),
        getter<"variables", trace_variables>("The signal names, in name order."),
        getter<"is_empty", trace_is_empty>("Whether the trace has no time points."),
        static_method<"indexed", trace_indexed>("A trace on the integer grid 0, 1, ..., len-1."),
        static_method<"from_csv", trace_from_text<','>>(
            "Parse a trace from CSV held in a string.\n\n"
            ">>> len(Trace.from_csv(\"t,x\\n0,1\\n1,2\"))\n2"),
        static_method<"from_tsv", trace_from_text<'\t'>>("Parse a trace from tab-separated text."),
        static_method<"from_path", trace_from_path>(
            "Read a trace from a file, dispatching on the extension."),
        method<"add_signal", trace_add_signal>(""),
        method<"add_signals", trace_add_signals>(""),
        method<"get", trace_get>("The value array for one variable, or `default`."),
        method<"resample", trace_resample>(""),
        method<"prepare", trace_prepare>(
            "Fix the interpolation coefficients for repeated resampling."),
        slot<Py_mp_length, trace_length>(),
        slot<Py_mp_subscript, trace_subscript>(),
        slot<Py_sq_contains, trace_contains>(),
        slot<Py_tp_iter, trace_iter>(),
        slot<Py_tp_repr, trace_repr>(),
    }};

// No constructor entry is listed; the only PreparedTrace source in this document is Trace.prepare.
const ClassDecl PreparedTraceClass::decl{"PreparedTrace",
                                         "A trace with its interpolation coefficients precomputed.",
                                         {
                                             method<"resample", prepared_resample>(""),
                                         }};

}  // namespace tolvar::py
