// _tolvar_probe: a test-only module whose small classes reach each piece of the class machinery
// (argument unpacking, converters, borrows, thread binding, setters, results, engine errors)
// through the same declarations the real classes use.
#include <new>
#include <stdexcept>

#include "config.hpp"
#include "errors.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {
namespace {

struct ProbeValue {
  double x = 0;
  std::uint64_t n = 0;
  TimeMode mode = TimeMode::Discrete;
  std::vector<double> values;
};
struct ProbeClass : PyClass<ProbeClass, ProbeValue> {
  static const ClassDecl decl;
};
// A result holding Python objects: the same object comes back on every read.
struct HolderValue {
  Ref first;
  std::size_t count;
};
struct HolderClass : PyClass<HolderClass, HolderValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct BoundClass : PyClass<BoundClass, int, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

constexpr Signature kNew{"Probe", "__new__", {{"x", "0.0"}, {"n", "0"}}};
Ref probe_new(PyTypeObject* type, Args& a) {
  ProbeValue v;
  v.x = a.get<double>(0);
  v.n = a.get<std::uint64_t>(1);
  return new_object_of<ProbeClass>(type, std::move(v));
}

// Exclusive borrow of self, then the conversion: a re-entrant read of self must be refused.
constexpr Signature kStore{"Probe", "store", {{"values"}}};
void store(PyObject* self, Args& a) {
  auto probe = borrow_mut<ProbeClass>(self);
  probe->values = a.get<std::vector<double>>(0);
}
// Shared borrow of self, then the conversion: a re-entrant write to self must be refused.
constexpr Signature kScaled{"Probe", "scaled", {{"factor"}}};
double scaled(PyObject* self, Args& a) {
  auto probe = borrow<ProbeClass>(self);
  return probe->x * a.get<double>(0);
}
std::vector<double> values(PyObject* self) { return borrow<ProbeClass>(self)->values; }
std::size_t length(PyObject* self) { return borrow<ProbeClass>(self)->values.size(); }

constexpr Signature kThree{"Probe", "three", {{"a"}, {"b"}, {"c"}, {"d", "None"}}};
std::tuple<double, double, double, std::optional<double>> three(PyObject*, Args& a) {
  return {a.get<double>(0), a.get<double>(1), a.get<double>(2), a.optional<double>(3)};
}

constexpr Signature kConvert{"Probe",
                             "convert",
                             {{"floats", "None"},
                              {"count", "None"},
                              {"text", "None"},
                              {"rows", "None"},
                              {"names", "None"},
                              {"pair", "None"},
                              {"mode", "None"},
                              {"seed", "42"}}};
Ref convert(PyObject*, Args& a) {
  if (!a.absent(0)) return to_py(a.get<std::vector<double>>(0));
  if (!a.absent(1)) return to_py(a.get<std::uint64_t>(1));
  if (!a.absent(2)) return to_py(a.get<std::string>(2));
  if (!a.absent(3)) return to_py(a.get<std::vector<std::vector<double>>>(3));
  if (!a.absent(4)) return to_py(a.get<std::vector<std::string>>(4));
  if (!a.absent(5)) return to_py(a.get<std::pair<double, std::string>>(5));
  if (!a.absent(6)) return to_py(a.get<Interpolation>(6));
  return to_py(a.get<std::uint64_t>(7));
}

// A sample dictionary: key and value failures are not prefixed with the argument name.
constexpr Signature kSample{"Probe", "sample", {{"values"}}};
IdMap<double> sample(PyObject*, Args& a) {
  IdMap<double> out;
  for_each_item(a.get<Dict>(0), [&](PyObject* key, PyObject* value) {
    std::string name = Convert<std::string>::from(key);
    out.entries.emplace_back(std::move(name), Convert<double>::from(value));
  });
  return out;
}

constexpr Signature kEngineError{"Probe", "engine_error", {{"kind"}}};
void engine_error(PyObject*, Args& a) {
  switch (a.get<std::uint64_t>(0)) {
    case 0:
      raise_engine_error(EngineError::parse("unexpected end of input", 1, 4));
    case 1:
      raise_engine_error(EngineError::unknown_variable("x"));
    case 8:
      raise_engine_error(EngineError::empty_trace());
    case 11:
      raise_engine_error(EngineError::unsupported("nonlinear predicate in dense time"));
    case 13:
      raise_engine_error(EngineError::not_probabilistic());
    case 14:
      raise_engine_error(EngineError::trace_read({std::nullopt, "no such file", "a.csv"}));
    default:
      raise_engine_error(EngineError::invalid_config("samples must be positive", "SMC"));
  }
}

constexpr Signature kCrash{"Probe", "crash", {{"how"}}};
void crash(PyObject* self, Args& a) {
  auto probe = borrow<ProbeClass>(self);  // must be released however the body ends
  std::string how = a.get<std::string>(0);
  if (how == "bad_alloc") throw std::bad_alloc();
  if (how == "length") std::vector<double>().reserve(std::size_t(-1));
  if (how == "runtime") throw std::runtime_error("invariant broken");
  throw 42;
}

constexpr Signature kRobustness{"Probe", "robustness", {{"lower"}, {"upper", "None"}}};
RobustnessValue robustness(PyObject*, Args& a) {
  double lower = a.get<double>(0);
  std::optional<double> upper = a.optional<double>(1);
  return upper ? pending_robustness(lower, *upper) : exact_robustness(lower);
}
constexpr Signature kIntervals{"Probe", "intervals", {{"spans"}}};
std::vector<IntervalValue> intervals(PyObject*, Args& a) {
  std::vector<IntervalValue> out;
  for (auto [start, end] : a.get<std::vector<std::pair<double, double>>>(0))
    out.push_back({start, end});
  return out;
}

constexpr Signature kHold{"Probe", "hold", {{"probes"}}};
Ref hold(PyObject*, Args& a) {
  auto probes = a.get<std::vector<Held<ProbeClass>>>(0);
  HolderValue value{probes.empty() ? Ref::borrow(Py_None) : probes.front().object, probes.size()};
  return new_object<HolderClass>(std::move(value));
}

constexpr Signature kTouch{"Bound", "touch", {{"other", "None"}}};
int touch(PyObject* self, Args& a) {
  auto bound = borrow_mut<BoundClass>(self);
  auto other = a.optional_borrow<BoundClass>(0);
  return ++*bound;
}
Ref bound_new(PyTypeObject* type, Args&) { return new_object_of<BoundClass>(type, 0); }
constexpr Signature kBoundNew{"Bound", "__new__", {}};

const Member kProbeMembers[] = {
    constructor<kNew, probe_new>(),
    field<ProbeClass, &ProbeValue::x>("x"),
    field_setter<ProbeClass, &ProbeValue::x>("x"),
    field<ProbeClass, &ProbeValue::n>("n"),
    field_setter<ProbeClass, &ProbeValue::n>("n"),
    field<ProbeClass, &ProbeValue::mode>("mode"),
    field_setter<ProbeClass, &ProbeValue::mode>("mode"),
    getter<values>("values"),
    method<kStore, store>("Stores `values`."),
    method<kScaled, scaled>(""),
    method<kThree, three>(""),
    method<kConvert, convert>(""),
    method<kSample, sample>(""),
    method<kEngineError, engine_error>(""),
    method<kCrash, crash>(""),
    method<kRobustness, robustness>(""),
    method<kIntervals, intervals>(""),
    method<kHold, hold>(""),
    slot<Py_mp_length, length>(),
};
const Member kHolderMembers[] = {
    object_member<HolderClass, &HolderValue::first>("first"),
    field<HolderClass, &HolderValue::count>("count"),
};
const Member kBoundMembers[] = {
    constructor<kBoundNew, bound_new>(),
    method<kTouch, touch>("Counts the calls."),
};

constexpr Signature kTwice{nullptr, "twice", {{"x"}}};
double twice(Args& a) { return 2 * a.get<double>(0); }
bool nothing() { return true; }
const Member kFunctions[] = {
    function<kTwice, twice>("Twice `x`."),
    function_noargs<nothing>("nothing", ""),
};

}  // namespace

const ClassDecl ProbeClass::decl{"Probe", "A probe of the class machinery.", kProbeMembers};
const ClassDecl HolderClass::decl{"Holder", "Probe objects, held.", kHolderMembers};
const ClassDecl BoundClass::decl{"Bound", "A thread-bound probe.", kBoundMembers,
                                 "_tolvar_probe::Bound"};

}  // namespace tolvar::py

PyMODINIT_FUNC PyInit__tolvar_probe() {
  using namespace tolvar::py;
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_tolvar_probe", "", 0};
  PyObject* result = nullptr;
  guarded([&] {
    Ref module = owned(PyModule_Create2(&definition, 3));
    module_add_class<ProbeClass>(module.get());
    module_add_class<TimeModeClass>(module.get());
    module_add_class<InterpolationClass>(module.get());
    module_add_class<BoundClass>(module.get());
    module_add_submodule(module.get(), "functions", kFunctions);
    result = module.release();
  });
  return result;
}
