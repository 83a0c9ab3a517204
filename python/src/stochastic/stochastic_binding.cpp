// The SimExpr, SimModel and StochasticSystem classes: stochastic updates built term by term,
// checked into a model, simulated, and turned into a system for the estimators. Terms are
// immutable and shared, so a builder never copies its operands' trees and a model holds the
// very terms it was given without anyone being able to change them.
#include "stochastic/stochastic_binding.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "errors/errors_binding.hpp"
#include "noise/noise_binding.hpp"
#include "signal/signal_binding.hpp"
#include "stochastic/simulate.hpp"
#include "util/quoted_text_binding.hpp"

namespace tolvar::py {
namespace {

// SimExpr

// A SimExpr gives its term; anything the float conversion takes becomes a constant.
SimExpr coerce_sim_operand(PyObject* object) {
  // Copying a SimExpr copies the handle to its shared term, not the term tree.
  if (is_instance<SimExprClass>(object)) return *borrow<SimExprClass>(object);
  // PyFloat_AsDouble accepts floats and anything Python can convert to float, ints included.
  const double value = PyFloat_AsDouble(object);
  // A real value of -1.0 is also returned on success, so the pending error is what marks failure.
  // For example, passing -1 still yields the constant -1.0.
  if (value == -1.0 && PyErr_Occurred()) {
    // Clears the conversion error first, so the TypeError replaces it rather than being chained to
    // it.
    PyErr_Clear();
    raise(PyExc_TypeError, "expected a sim expression or a number");
  }
  return make_sim_const(value);
}

// Both operand orders: the left operand is taken as a term first, so a number on either side
// keeps its side. A failed coercion raises rather than declining, so Python tries nothing else.
template <SimExprKind Kind>
SimExpr sim_arithmetic(PyObject* left, PyObject* right) {
  // The left operand is a term, as in x + 2, which builds Add(x, const 2).
  if (is_instance<SimExprClass>(left)) {
    SimExpr term = *borrow<SimExprClass>(left);
    return or_raise(make_sim_arithmetic(Kind, std::move(term), coerce_sim_operand(right)));
  }
  // The left operand is not a term, so Python reached this slot through the right operand's type.
  // In 2 - x the right side is the SimExpr, and the result is Sub(const 2, x), keeping the order.
  SimExpr coerced = coerce_sim_operand(left);
  return or_raise(make_sim_arithmetic(Kind, std::move(coerced), *borrow<SimExprClass>(right)));
}

// One index signature is shared by prev and noise.
constexpr Signature kIndex{arg<std::uint64_t>("index")};
SimExpr sim_prev(Args<kIndex>& a) { return make_sim_prev(a.get<0>()); }
SimExpr sim_noise(Args<kIndex>& a) { return make_sim_noise(a.get<0>()); }
SimExpr sim_time() { return make_sim_time(); }

constexpr Signature kValue{arg<double>("value")};
SimExpr sim_constant(Args<kValue>& a) { return make_sim_const(a.get<0>()); }

// The function name comes from the template argument. This serves the named unary methods and
// `abs()`, and make_sim_call's failure is raised.
template <MemberName Name>
SimExpr sim_function(PyObject* self) {
  return or_raise(make_sim_call(Name.text, {*borrow<SimExprClass>(self)}));
}

constexpr Signature kName{arg<std::string>("name")};
// Unlike sim_function, the name is chosen at run time. Whatever make_sim_call refuses reaches
// Python as an exception.
SimExpr sim_call(PyObject* self, Args<kName>& a) {
  SimExpr term = *borrow<SimExprClass>(self);
  return or_raise(make_sim_call(a.get<0>(), {std::move(term)}));
}

constexpr Signature kOther{arg<PyObject*>("other")};
template <MemberName Name>
SimExpr sim_extremum(PyObject* self, Args<kOther>& a) {
  PyObject* other = a.get<0>();
  SimExpr term = *borrow<SimExprClass>(self);
  return or_raise(make_sim_call(Name.text, {std::move(term), coerce_sim_operand(other)}));
}

// Wraps sim_expr_text in the class name.
std::string sim_expr_repr(PyObject* self) {
  return "SimExpr(" + sim_expr_text(**borrow<SimExprClass>(self)) + ")";
}

// SimModel

constexpr Signature kModelNew{arg<std::vector<std::string>>("variables"),
                              arg<double>("dt"),
                              arg<std::uint64_t>("horizon"),
                              arg<std::vector<Held<SimExprClass>>>("init"),
                              arg<std::vector<Held<SimExprClass>>>("advance"),
                              arg<std::vector<Held<NoiseModelClass>>>("noise")};

// The values of the held objects, copied out in order: terms and noise models alike.
template <class C>
std::vector<typename C::Value> copies_of(const std::vector<Held<C>>& held) {
  // Reserving first means the loop reallocates at most once.
  std::vector<typename C::Value> values;
  values.reserve(held.size());
  // Each Held object is borrowed and its value copied. For SimExpr this copies the shared term
  // handle.
  for (const Held<C>& item : held) values.push_back(*borrow<C>(item.object.get()));
  return values;
}

// All six arguments are converted and copied before make_sim_model checks them, and a failed check
// raises. Passing `type` through lets a Python subclass of SimModel construct instances of itself.
Ref sim_model_new(PyTypeObject* type, Args<kModelNew>& a) {
  std::vector<std::string> variables = a.get<0>();
  const double dt = a.get<1>();
  const std::uint64_t horizon = a.get<2>();
  std::vector<SimExpr> init = copies_of(a.get<3>());
  std::vector<SimExpr> advance = copies_of(a.get<4>());
  std::vector<NoiseModel> noise = copies_of(a.get<5>());
  return new_object_of<SimModelClass>(
      type, or_raise(make_sim_model(std::move(variables), dt, horizon, std::move(init),
                                    std::move(advance), std::move(noise))));
}

// Returns a copy of the variable names, so the model cannot be changed through this list.
std::vector<std::string> sim_model_variables(PyObject* self) {
  return borrow<SimModelClass>(self)->variables;
}
double sim_model_dt(PyObject* self) { return borrow<SimModelClass>(self)->dt; }
std::uint64_t sim_model_horizon(PyObject* self) { return borrow<SimModelClass>(self)->horizon; }

// Lists the variables and horizon only, not dt.
std::string sim_model_repr(PyObject* self) {
  const SimModel& model = *borrow<SimModelClass>(self);
  std::string out = "SimModel(variables=";
  append_quoted_list(out, model.variables);
  out += ", horizon=" + std::to_string(model.horizon) + ")";
  return out;
}

// `seed` defaults to 42, so a call without a seed always passes the same value.
constexpr Signature kSeed{arg<std::uint64_t>("seed", 42)};
// The Shared handle keeps the model alive while simulate_model runs.
Trace sim_model_simulate(PyObject* self, Args<kSeed>& a) {
  Shared<SimModelClass> model = borrow<SimModelClass>(self);
  return or_raise(simulate_model(*model, a.get<0>()));
}

// The returned system is a ThreadBound object.
StochasticSystem sim_model_to_system(PyObject* self) {
  return or_raise(stochastic_system_from_model(*borrow<SimModelClass>(self)));
}

// StochasticSystem

Trace system_simulate(PyObject* self, Args<kSeed>& a) {
  // Keeps the system alive while it is simulated.
  Shared<StochasticSystemClass> system = borrow<StochasticSystemClass>(self);
  // The generator is created from `seed` for this call only, so separate calls never share random
  // state.
  SampleRng rng = rng_from_seed(a.get<0>());
  // The source draws from `rng` above and lives only for this call.
  SampleRngSource source(rng);
  return or_raise(simulate_system(*system, source));
}

std::vector<std::string> system_variables(PyObject* self) {
  return borrow<StochasticSystemClass>(self)->variables;
}
double system_dt(PyObject* self) { return borrow<StochasticSystemClass>(self)->dt; }
std::uint64_t system_horizon(PyObject* self) {
  return borrow<StochasticSystemClass>(self)->horizon;
}

// Unlike the SimModel text, only the variables are shown.
std::string system_repr(PyObject* self) {
  std::string out = "StochasticSystem(variables=";
  append_quoted_list(out, borrow<StochasticSystemClass>(self)->variables);
  out += ")";
  return out;
}

// A model and the system made from it answer these alike.
constexpr const char* kVariablesDoc = "The state variable names, in model order.";
constexpr const char* kDtDoc = "The time step, in the time units of the simulated traces.";
constexpr const char* kHorizonDoc = "The number of steps; a realization has `horizon + 1` samples.";

}  // namespace

// Terms come from the static constructors and are combined through the arithmetic slots, the named
// unary methods, call and min/max. `abs()` maps to the "abs" call through Py_nb_absolute.
const ClassDecl SimExprClass::decl{
    "SimExpr",
    "A term in a declarative stochastic update.",
    {
        static_method<"prev", sim_prev>("The previous value of the variable at `index`."),
        static_method<"time", sim_time>("The current time."),
        static_method<"constant", sim_constant>("A constant value."),
        static_method<"noise", sim_noise>("A draw from the noise source at `index`."),
        method<"sin", sim_function<"sin">>(""),
        method<"cos", sim_function<"cos">>(""),
        method<"tan", sim_function<"tan">>(""),
        method<"sqrt", sim_function<"sqrt">>(""),
        method<"exp", sim_function<"exp">>(""),
        method<"log", sim_function<"log">>(""),
        method<"ln", sim_function<"ln">>(""),
        method<"floor", sim_function<"floor">>(""),
        method<"ceil", sim_function<"ceil">>(""),
        method<"call", sim_call>("A call of the function `name` on this term."),
        method<"min", sim_extremum<"min">>("The smaller of this term and another."),
        method<"max", sim_extremum<"max">>("The larger of this term and another."),
        slot<Py_nb_add, sim_arithmetic<SimExprKind::Add>>(),
        slot<Py_nb_subtract, sim_arithmetic<SimExprKind::Sub>>(),
        slot<Py_nb_multiply, sim_arithmetic<SimExprKind::Mul>>(),
        slot<Py_nb_true_divide, sim_arithmetic<SimExprKind::Div>>(),
        slot<Py_nb_absolute, sim_function<"abs">>(),
        slot<Py_tp_repr, sim_expr_repr>(),
    }};

// `simulate` and `to_stochastic_system` are the two ways to use a model once its constructor has
// checked it.
const ClassDecl SimModelClass::decl{
    "SimModel",
    "A declarative stochastic model.",
    {
        constructor<sim_model_new>(),
        getter<"variables", sim_model_variables>(kVariablesDoc),
        getter<"dt", sim_model_dt>(kDtDoc),
        getter<"horizon", sim_model_horizon>(kHorizonDoc),
        method<"simulate", sim_model_simulate>("Draw one realization of the model as a trace."),
        method<"to_stochastic_system", sim_model_to_system>(
            "A stochastic system that samples this model, bound to the calling thread."),
        slot<Py_tp_repr, sim_model_repr>(),
    }};

// The declaration lists no constructor. Within this code, instances come from
// SimModel.to_stochastic_system.
const ClassDecl StochasticSystemClass::decl{
    "StochasticSystem",
    "A stochastic system ready for sampling.",
    {
        method<"simulate", system_simulate>("Draw one realization of the system as a trace."),
        getter<"variables", system_variables>(kVariablesDoc),
        getter<"dt", system_dt>(kDtDoc),
        getter<"horizon", system_horizon>(kHorizonDoc),
        slot<Py_tp_repr, system_repr>(),
    },
    "_tolvar::stats::StochasticSystem"};

}  // namespace tolvar::py
