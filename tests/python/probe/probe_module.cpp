// _tolvar_probe: a test-only module whose small classes reach each piece of the class machinery
// (argument unpacking, converters, borrows, thread binding, setters, results, engine errors)
// through the same declarations the real classes use.
#include <new>
#include <stdexcept>

#include "errors/errors_binding.hpp"
#include "formula/interval_binding.hpp"
#include "monitor/config_binding.hpp"
#include "runtime/runtime.hpp"
#include "signal/interpolation_binding.hpp"

namespace tolvar::py {
namespace {

// Plain state behind Probe: x, n and mode are exposed as settable fields, and values is set only
// by store and read through the values getter and len().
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
// Holder objects are made only by hold, since its declaration lists no constructor, and its two
// members are declared read-only.
struct HolderClass : PyClass<HolderClass, HolderValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};
// The value of a Bound is a bare int counter, which touch increments.
struct BoundClass : PyClass<BoundClass, int, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

// Both arguments have defaults, so Probe() builds a probe with x 0 and n 0.
constexpr Signature kNew{arg<double>("x", 0.0), arg<std::uint64_t>("n", 0)};
// The new value keeps mode Discrete and an empty values list, and is handed to new_object_of
// together with the type Python asked for.
Ref probe_new(PyTypeObject* type, Args<kNew>& a) {
  ProbeValue v;
  v.x = a.get<0>();
  v.n = a.get<1>();
  return new_object_of<ProbeClass>(type, std::move(v));
}

// Exclusive borrow of self, then the conversion: a re-entrant read of self must be refused.
constexpr Signature kStore{arg<std::vector<double>>("values")};
void store(PyObject* self, Args<kStore>& a) {
  auto probe = borrow_mut<ProbeClass>(self);
  probe->values = a.get<0>();
}
// Shared borrow of self, then the conversion: a re-entrant write to self must be refused.
constexpr Signature kScaled{arg<double>("factor")};
double scaled(PyObject* self, Args<kScaled>& a) {
  auto probe = borrow<ProbeClass>(self);
  return probe->x * a.get<0>();
}
// Returns a copy of the stored vector, so changing the result leaves the probe unchanged.
std::vector<double> values(PyObject* self) { return borrow<ProbeClass>(self)->values; }
std::size_t length(PyObject* self) { return borrow<ProbeClass>(self)->values.size(); }

// Only d may be omitted, and it comes back as None in the returned tuple.
constexpr Signature kThree{arg<double>("a"), arg<double>("b"), arg<double>("c"),
                           arg<double>("d", none)};
std::tuple<double, double, double, std::optional<double>> three(PyObject*, Args<kThree>& a) {
  return {a.get<0>(), a.get<1>(), a.get<2>(), a.get<3>()};
}

// Converts the first argument given, or returns the seed.
constexpr Signature kConvert{arg<std::vector<double>>("floats", none),
                             arg<std::uint64_t>("count", none),
                             arg<std::string>("text", none),
                             arg<std::vector<std::vector<double>>>("rows", none),
                             arg<std::vector<std::string>>("names", none),
                             arg<std::pair<double, std::string>>("pair", none),
                             arg<Interpolation>("mode", none),
                             arg<std::uint64_t>("seed", 42)};
// Walks the arguments at compile time and returns the first one given. For example,
// convert(count=5) finds floats empty at I 0, then moves to I 1 and returns 5. When several are
// given, the order in kConvert decides which wins.
template <std::size_t I = 0>
Ref convert(PyObject* self, Args<kConvert>& a) {
  // seed is the last argument and has a plain default rather than none, so it is converted as it
  // is: convert() returns 42.
  if constexpr (I + 1 == kConvert.size) {
    return to_py(a.get<I>());
  } else {
    if (auto value = a.get<I>()) return to_py(std::move(*value));
    return convert<I + 1>(self, a);
  }
}

// A sample dictionary: key and value failures are not prefixed with the argument name.
constexpr Signature kSample{arg<Dict>("values")};
// Each key becomes a string and each value a double, and entries are appended in the order the
// dictionary yields them.
IdMap<double> sample(PyObject*, Args<kSample>& a) {
  IdMap<double> out;
  for_each_item(a.get<0>(), [&](PyObject* key, PyObject* value) {
    std::string name = Convert<std::string>::from(key);
    out.entries.emplace_back(std::move(name), Convert<double>::from(value));
  });
  return out;
}

constexpr Signature kEngineError{arg<std::uint64_t>("kind")};
// Kinds 0, 1, 8, 11, 13 and 14 each select one engine error. Any other kind, such as 2 or 99,
// falls to the invalid-configuration error.
void engine_error(PyObject*, Args<kEngineError>& a) {
  switch (a.get<0>()) {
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

constexpr Signature kCrash{arg<std::string>("how")};
// Each path ends in an exception. The four ways are bad_alloc, std::length_error (a reserve beyond
// max_size), runtime_error, and the int 42 for any other string.
void crash(PyObject* self, Args<kCrash>& a) {
  auto probe = borrow<ProbeClass>(self);  // must be released however the body ends
  std::string how = a.get<0>();
  if (how == "bad_alloc") throw std::bad_alloc();
  if (how == "length") std::vector<double>().reserve(std::size_t(-1));
  if (how == "runtime") throw std::runtime_error("invariant broken");
  throw 42;
}

constexpr Signature kRobustness{arg<double>("lower"), arg<double>("upper", none)};
// When upper is given, the result is a pending value spanning lower to upper. Otherwise it is an
// exact value.
RobustnessValue robustness(PyObject*, Args<kRobustness>& a) {
  double lower = a.get<0>();
  std::optional<double> upper = a.get<1>();
  return upper ? pending_robustness(lower, *upper) : exact_robustness(lower);
}
constexpr Signature kIntervals{arg<std::vector<std::pair<double, double>>>("spans")};
// Each (start, end) pair becomes one IntervalValue, in the order given.
std::vector<IntervalValue> intervals(PyObject*, Args<kIntervals>& a) {
  std::vector<IntervalValue> out;
  for (auto [start, end] : a.get<0>()) out.push_back({start, end});
  return out;
}

constexpr Signature kHold{arg<std::vector<Held<ProbeClass>>>("probes")};
// For example, hold([p, q]) stores p as first and 2 as count. An empty list stores None with count
// 0.
Ref hold(PyObject*, Args<kHold>& a) {
  auto probes = a.get<0>();
  HolderValue value{probes.empty() ? Ref::borrow(Py_None) : probes.front().object, probes.size()};
  return new_object<HolderClass>(std::move(value));
}

constexpr Signature kTouch{arg<Shared<BoundClass>>("other", none)};
// Takes self exclusively, increments its counter and returns the new count, so the first call on a
// new Bound returns 1.
int touch(PyObject* self, Args<kTouch>& a) {
  auto bound = borrow_mut<BoundClass>(self);
  auto other = a.get<0>();
  return ++*bound;
}
// Each Bound starts its counter at 0.
Ref bound_new(PyTypeObject* type) { return new_object_of<BoundClass>(type, 0); }

constexpr Signature kTwice{arg<double>("x")};
// Module-level functions take no self, unlike the methods, and are reached through the functions
// submodule.
double twice(Args<kTwice>& a) { return 2 * a.get<0>(); }
bool nothing() { return true; }
const Member kFunctions[] = {
    function<"twice", twice>("Twice `x`."),
    function<"nothing", nothing>(""),
};

}  // namespace

// Wires the probe's functions into the class as constructor, fields, getter, methods and the
// mapping-length slot.
const ClassDecl ProbeClass::decl{"Probe",
                                 "A probe of the class machinery.",
                                 {
                                     constructor<probe_new>(),
                                     settable_field<"x", &ProbeValue::x>("The x."),
                                     settable_field<"n", &ProbeValue::n>(""),
                                     settable_field<"mode", &ProbeValue::mode>(""),
                                     getter<"values", values>("The stored values."),
                                     method<"store", store>("Stores `values`."),
                                     method<"scaled", scaled>(""),
                                     method<"three", three>(""),
                                     method<"convert", convert<>>(""),
                                     method<"sample", sample>(""),
                                     method<"engine_error", engine_error>(""),
                                     method<"crash", crash>(""),
                                     method<"robustness", robustness>(""),
                                     method<"intervals", intervals>(""),
                                     method<"hold", hold>(""),
                                     slot<Py_mp_length, length>(),
                                 }};
const ClassDecl HolderClass::decl{
    "Holder",
    "Probe objects, held.",
    {
        object_member<"first", &HolderValue::first>("The first probe."),
        field<"count", &HolderValue::count>(""),
    }};
// Unlike the other declarations, this one passes a qualified name as a fourth argument.
const ClassDecl BoundClass::decl{"Bound",
                                 "A thread-bound probe.",
                                 {
                                     constructor<bound_new>(),
                                     method<"touch", touch>("Counts the calls."),
                                 },
                                 "_tolvar_probe::Bound"};

}  // namespace tolvar::py

PyMODINIT_FUNC PyInit__tolvar_probe() {
  using namespace tolvar::py;
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_tolvar_probe", "", 0};
  PyObject* result = nullptr;
  // The module is returned only if the whole lambda finishes; otherwise result stays null, which
  // CPython reads as a failed import.
  guarded([&] {
    Ref module = owned(PyModule_Create2(&definition, 3));
    module_add_class<ProbeClass>(module.get());
    // TimeMode and Interpolation are registered next to the probes; they are the types of Probe's
    // mode field and of convert's mode argument.
    module_add_class<TimeModeClass>(module.get());
    module_add_class<InterpolationClass>(module.get());
    module_add_class<BoundClass>(module.get());
    module_add_submodule(module.get(), "functions", kFunctions);
    // Ownership passes to the caller only here, after every addition has succeeded; an earlier
    // exit leaves the module with the Ref to drop.
    result = module.release();
  });
  return result;
}
