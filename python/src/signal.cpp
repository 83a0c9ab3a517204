// The Trace and PreparedTrace classes: traces built, read, inspected and resampled from Python.
#include "signal.hpp"

#include <fmt/format.h>

#include "config.hpp"
#include "errors.hpp"
#include "float_column.hpp"
#include "quoted_text.hpp"
#include "signal/ingest/csv.hpp"
#include "signal/ingest/read_path.hpp"

namespace tolvar::py {
namespace {

using Self = Shared<TraceClass>;

// A column found finite while it was read in is not read again to check it.
void add_column(Trace& trace, std::string_view name, FloatColumn column) {
  // The finiteness found while the column was read lets add_finite_signal skip its own scan; a
  // rejected column, from either call, raises through or_raise.
  or_raise(column.finite ? add_finite_signal(trace, name, std::move(column.values))
                         : add_signal(trace, name, std::move(column.values)));
}

// Entries are converted and added one at a time, in the dictionary's order, so a bad entry is
// reported after the earlier ones were added; their conversion errors carry no argument name.
void add_signal_entries(Trace& trace, Dict signals) {
  for_each_item(signals, [&](PyObject* key, PyObject* value) {
    std::string name = Convert<std::string>::from(key);
    add_column(trace, name, Convert<FloatColumn>::from(value));
  });
}

// The key of trace[name] and `name in trace`, with the argument name on a TypeError.
std::string_view signal_name(PyObject* key) {
  try {
    // Every PythonError from the conversion is caught and replaced through raise_argument_error
    // for "name".
    return Convert<std::string_view>::from(key);
  } catch (const PythonError&) {
    raise_argument_error("name");
  }
}

constexpr Signature kTraceNew{"Trace", "__new__", {{"times"}, {"signals", "None"}}};
Ref trace_new(PyTypeObject* type, Args& a) {
  TimeColumn times = a.get<TimeColumn>(0);
  const std::optional<Dict> signals = a.optional<Dict>(1);
  // Times are validated only when the conversion did not already find them finite and increasing;
  // a failure raises before any trace is built.
  if (!times.finite_and_increasing) or_raise(validate_times(times.values));
  Trace trace = make_trace(std::move(times.values));
  // With signals absent the trace holds times only; otherwise entries are added after the time
  // grid exists.
  if (signals) add_signal_entries(trace, *signals);
  // The object is built from the type the constructor was called on, so a subclass of Trace gets
  // instances of itself.
  return new_object_of<TraceClass>(type, std::move(trace));
}

constexpr Signature kIndexed{"Trace", "indexed", {{"len"}}};
Trace trace_indexed(Args& a) {
  // Read as an unsigned 64-bit integer and handed to indexed_trace as std::size_t.
  const std::uint64_t length = a.get<std::uint64_t>(0);
  return indexed_trace(std::size_t(length));
}

constexpr Signature kFromCsv{"Trace", "from_csv", {{"text"}}};
constexpr Signature kFromTsv{"Trace", "from_tsv", {{"text"}}};
// One body serves both parsers; the member table instantiates it with ',' and '\t', and parse
// errors surface through or_raise.
template <char Delimiter>
Trace trace_from_text(Args& a) {
  return or_raise(read_delimited(a.get<std::string_view>(0), Delimiter));
}

constexpr Signature kFromPath{"Trace", "from_path", {{"path"}}};
// The reader is chosen inside read_trace_file, by the extension of the path.
Trace trace_from_path(Args& a) { return or_raise(read_trace_file(a.get<std::string_view>(0))); }

constexpr Signature kAddSignal{"Trace", "add_signal", {{"name"}, {"values"}}};
void trace_add_signal(PyObject* self, Args& a) {
  // A mutable borrow is held until the method returns, because adding a signal changes the trace.
  auto trace = borrow_mut<TraceClass>(self);
  std::string name = a.get<std::string>(0);
  add_column(*trace, name, a.get<FloatColumn>(1));
}

constexpr Signature kAddSignals{"Trace", "add_signals", {{"signals"}}};
void trace_add_signals(PyObject* self, Args& a) {
  auto trace = borrow_mut<TraceClass>(self);
  add_signal_entries(*trace, a.get<Dict>(0));
}

constexpr Signature kGet{"Trace", "get", {{"name"}, {"default", "None"}}};
Ref trace_get(PyObject* self, Args& a) {
  Self trace = borrow<TraceClass>(self);
  const std::vector<double>* values = trace->lookup(a.get<std::string_view>(0));
  // to_numpy takes its vector by value, so the trace's data is copied and the array never aliases
  // the trace.
  if (values) return to_numpy(*values);
  // A missing name returns the caller's own `default` object when it was given, otherwise None.
  return Ref::borrow(a.given(1) ? a.object(1) : Py_None);
}

constexpr Signature kResample{"Trace", "resample", {{"times"}, {"interp"}}};
Trace trace_resample(PyObject* self, Args& a) {
  Self trace = borrow<TraceClass>(self);
  std::vector<double> times = a.get<std::vector<double>>(0);
  const Interpolation mode = a.get<Interpolation>(1);
  // The new times are converted before the mode; the resampled result is a new Trace, which to_py
  // turns into a new Trace object.
  return or_raise(resample_trace(*trace, std::move(times), mode));
}

constexpr Signature kPrepare{"Trace", "prepare", {{"interp"}}};
PreparedTrace trace_prepare(PyObject* self, Args& a) {
  Self trace = borrow<TraceClass>(self);
  // prepare_trace's result is returned directly, with no or_raise, and converted into a
  // PreparedTrace object.
  return prepare_trace(*trace, a.get<Interpolation>(0));
}

// Each access copies the times into a fresh float64 array, so writing to it never reaches the
// trace.
std::vector<double> trace_times(PyObject* self) { return borrow<TraceClass>(self)->times; }
std::vector<std::string> trace_variables(PyObject* self) {
  return borrow<TraceClass>(self)->names();
}
bool trace_is_empty(PyObject* self) { return borrow<TraceClass>(self)->empty(); }

std::size_t trace_length(PyObject* self) { return borrow<TraceClass>(self)->length(); }

Ref trace_subscript(PyObject* self, PyObject* key) {
  Self trace = borrow<TraceClass>(self);
  const std::string_view name = signal_name(key);
  if (const std::vector<double>* values = trace->lookup(name)) return to_numpy(*values);
  // As with a dict, a missing name raises KeyError with the name, as a str, as its argument.
  PyErr_SetObject(PyExc_KeyError, to_py(name).get());
  throw PythonError{};
}

bool trace_contains(PyObject* self, PyObject* key) {
  Self trace = borrow<TraceClass>(self);
  // A key that is not text raises through signal_name instead of answering False.
  return trace->contains(signal_name(key));
}

// A snapshot of the names: adding signals while iterating changes nothing.
Ref trace_iter(PyObject* self) {
  Ref names = to_py(borrow<TraceClass>(self)->names());
  // The iterator keeps its own reference to the list, so the list outlives `names`.
  return owned(PyObject_GetIter(names.get()));
}

std::string trace_repr(PyObject* self) {
  Self trace = borrow<TraceClass>(self);
  std::string out = fmt::format("Trace(len={}, variables=", trace->length());
  append_quoted_list(out, trace->names());
  out.push_back(')');
  return out;
}

// Methods given an empty text (add_signal, add_signals, resample) stay undocumented; the
// constructor's parameters head the class documentation.
const Member kTraceMembers[] = {
    constructor<kTraceNew, trace_new>(),
    getter<trace_times>("times"),
    getter<trace_variables>("variables"),
    getter<trace_is_empty>("is_empty"),
    static_method<kIndexed, trace_indexed>("A trace on the integer grid 0, 1, ..., len-1."),
    static_method<kFromCsv, trace_from_text<','>>(
        "Parse a trace from CSV held in a string.\n\n"
        ">>> len(Trace.from_csv(\"t,x\\n0,1\\n1,2\"))\n2"),
    static_method<kFromTsv, trace_from_text<'\t'>>("Parse a trace from tab-separated text."),
    static_method<kFromPath, trace_from_path>(
        "Read a trace from a file, dispatching on the extension."),
    method<kAddSignal, trace_add_signal>(""),
    method<kAddSignals, trace_add_signals>(""),
    method<kGet, trace_get>("The value array for one variable, or `default`."),
    method<kResample, trace_resample>(""),
    method<kPrepare, trace_prepare>("Fix the interpolation coefficients for repeated resampling."),
    slot<Py_mp_length, trace_length>(),
    slot<Py_mp_subscript, trace_subscript>(),
    slot<Py_sq_contains, trace_contains>(),
    slot<Py_tp_iter, trace_iter>(),
    slot<Py_tp_repr, trace_repr>(),
};

// PreparedTrace

constexpr Signature kPreparedResample{"PreparedTrace", "resample", {{"times"}}};
Trace prepared_resample(PyObject* self, Args& a) {
  auto prepared = borrow<PreparedTraceClass>(self);
  // Only the times are taken, because the interpolation was fixed by Trace.prepare; errors surface
  // through or_raise.
  return or_raise(resample_prepared(*prepared, a.get<std::vector<double>>(0)));
}

const Member kPreparedMembers[] = {
    method<kPreparedResample, prepared_resample>(""),
};

}  // namespace

// Ties the Python name and class docstring to the member table above.
const ClassDecl TraceClass::decl{"Trace", "A multivariate signal.", kTraceMembers};

// Exposes the single resample method through the same class machinery.
const ClassDecl PreparedTraceClass::decl{
    "PreparedTrace", "A trace with its interpolation coefficients precomputed.", kPreparedMembers};

}  // namespace tolvar::py
