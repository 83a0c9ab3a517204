// The LiftingRegistry class: per-variable noise models, and one noisy realisation of a trace.
#include "noise/lifting_binding.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/errors_binding.hpp"
#include "noise/noise_binding.hpp"
#include "signal/signal_binding.hpp"
#include "util/quoted_text_binding.hpp"

namespace tolvar::py {
namespace {

// A new registry has no entries, so is_empty is true and the variable list is empty until the
// first register call.
Ref registry_new(PyTypeObject* type) { return new_object_of<LiftingRegistryClass>(type, {}); }

// The model is copied out of its object: later changes to neither side reach the other.
constexpr Signature kRegister{arg<std::string_view>("variable"),
                              arg<Shared<NoiseModelClass>>("model"),
                              arg<NoiseInteraction>("interaction", NoiseInteraction::Additive)};
void registry_register(PyObject* self, Args<kRegister>& a) {
  auto registry = borrow_mut<LiftingRegistryClass>(self);
  const std::string_view variable = a.get<0>();
  auto model = a.get<1>();
  const NoiseInteraction interaction = a.get<2>();
  // No or_raise wraps register_noise, so a registration has no error path at this layer.
  register_noise(*registry, variable, *model, interaction);
}

// Every call that omits seed passes the same value, 42, to lift_with_seed.
constexpr Signature kLift{arg<Shared<TraceClass>>("trace"), arg<std::uint64_t>("seed", 42)};
Trace registry_lift(PyObject* self, Args<kLift>& a) {
  auto registry = borrow<LiftingRegistryClass>(self);
  auto trace = a.get<0>();
  // A shared borrow is enough, because lifting only reads the registry. Engine errors raise
  // through or_raise.
  return or_raise(lift_with_seed(*registry, *trace, a.get<1>()));
}

std::vector<std::string> registry_names(PyObject* self) {
  // Both this getter and the repr take their names from registry_variables, so the two list the
  // same names in the same order.
  return registry_variables(*borrow<LiftingRegistryClass>(self));
}
bool registry_is_empty(PyObject* self) {
  return borrow<LiftingRegistryClass>(self)->entries.empty();
}

std::string registry_repr(PyObject* self) {
  // Builds the text in place: the prefix, the quoted names appended by append_quoted_list, then
  // the closing parenthesis.
  std::string out = "LiftingRegistry(variables=";
  append_quoted_list(out, registry_variables(*borrow<LiftingRegistryClass>(self)));
  out.push_back(')');
  return out;
}

}  // namespace

const ClassDecl LiftingRegistryClass::decl{
    "LiftingRegistry",
    "The per-variable noise models used to lift a trace.",
    {
        constructor<registry_new>(),
        method<"register", registry_register>(
            "Register `model` as the noise of `variable`, combined with its readings by "
            "`interaction` (`NoiseInteraction.Additive` by default). An earlier model of "
            "`variable` is replaced."),
        method<"lift", registry_lift>(
            "Draw one stochastic realization of `trace` from the registered models."),
        getter<"variables", registry_names>("The registered variable names, in byte order."),
        getter<"is_empty", registry_is_empty>("Whether no variable is registered."),
        slot<Py_tp_repr, registry_repr>(),
    }};

}  // namespace tolvar::py
