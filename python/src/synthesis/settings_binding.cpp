// The synthesis settings and results: SmoothConfig, CmaConfig, SynthesisResult and Witness.
// Settings hold any value; the operation that uses them checks what it needs.
#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "signal/signal_binding.hpp"
#include "synthesis/synthesis_binding.hpp"
#include "util/number_text.hpp"

namespace tolvar::py {

// PyList_SET_ITEM steals a reference, so each converted float is released into its slot; every
// slot of the new list is filled, and an empty span gives an empty list.
Ref float_list(std::span<const double> values) {
  Ref list = owned(PyList_New(Py_ssize_t(values.size())));
  for (std::size_t i = 0; i < values.size(); ++i)
    PyList_SET_ITEM(list.get(), i, to_py(values[i]).release());
  return list;
}

// An omitted config gives SmoothSettings{}; only the temperature is checked, and check_temperature
// raises through or_raise, while `kind` passes through unchecked.
SmoothSettings checked_smooth_settings(const std::optional<Shared<SmoothConfigClass>>& config) {
  const SmoothSettings settings = config ? **config : SmoothSettings{};
  or_raise(check_temperature(settings.temperature));
  return settings;
}

// The input and trace are turned into Python objects here, once, and stored in the Witness, so
// each read of `input` or `trace` returns the same object.
Ref make_witness(std::vector<double> input, Trace trace, double robustness) {
  Ref array = to_numpy(std::move(input));
  Ref trace_object = new_object<TraceClass>(std::move(trace));
  return new_object<WitnessClass>({std::move(array), robustness, std::move(trace_object)});
}

namespace {

// SmoothConfig

constexpr Signature kSmoothConfigNew{arg<double>("temperature", 10.0),
                                     arg<SoftKind>("kind", SoftKind::LogSumExp)};
// Values are stored without checks; an operation that uses the config checks them, as
// checked_smooth_settings does for the temperature.
Ref smooth_config_new(PyTypeObject* type, Args<kSmoothConfigNew>& a) {
  SmoothSettings settings;
  settings.temperature = a.get<0>();
  settings.kind = a.get<1>();
  return new_object_of<SmoothConfigClass>(type, settings);
}

// The temperature is written with number_text and the kind by its SoftKind member name, in the
// form of a constructor call.
std::string smooth_config_repr(PyObject* self) {
  const SmoothSettings settings = *borrow<SmoothConfigClass>(self);
  return fmt::format("SmoothConfig(temperature={}, kind=SoftKind.{})",
                     number_text(settings.temperature), SoftKindClass::member_name(settings.kind));
}

// CmaConfig

constexpr Signature kCmaConfigNew{
    arg<std::uint64_t>("population", 0), arg<std::uint64_t>("max_generations", 300),
    arg<double>("initial_step", 0.3),    arg<double>("tol_step", 1e-11),
    arg<std::uint64_t>("seed", 42),
};
// All five fields are stored unchecked; what 0 means for `population` and `max_generations` is
// given in the field docs below.
Ref cma_config_new(PyTypeObject* type, Args<kCmaConfigNew>& a) {
  CmaSettings settings;
  settings.population = a.get<0>();
  settings.max_generations = a.get<1>();
  settings.initial_step = a.get<2>();
  settings.tol_step = a.get<3>();
  settings.seed = a.get<4>();
  return new_object_of<CmaConfigClass>(type, settings);
}

// SynthesisResult

std::string synthesis_result_repr(PyObject* self) {
  // A reference into the object's value, not a copy; `holds` is printed in lowercase, as `true` or
  // `false`.
  const SynthesisResultValue& result = *borrow<SynthesisResultClass>(self);
  return fmt::format("SynthesisResult(robustness={}, holds={})", number_text(result.robustness),
                     result.holds ? "true" : "false");
}

}  // namespace

// The fields can be set after construction, so checks happen only when an operation uses the
// settings.
const ClassDecl SmoothConfigClass::decl{
    "SmoothConfig",
    "Smooth-robustness settings.",
    {
        constructor<smooth_config_new>(),
        settable_field<"temperature", &SmoothSettings::temperature>(
            "The sharpness of the log-sum-exp soft minimum and maximum."),
        settable_field<"kind", &SmoothSettings::kind>("Which soft minimum and maximum is used."),
        slot<Py_tp_repr, smooth_config_repr>(),
    }};

// Every field can be set, and each is read by the search that receives the config.
const ClassDecl CmaConfigClass::decl{
    "CmaConfig",
    "CMA-ES settings used by the falsifier and the black-box backend.",
    {
        constructor<cma_config_new>(),
        settable_field<"population", &CmaSettings::population>(
            "The candidates per generation; 0 chooses 4 + floor(3 ln n) for n inputs."),
        settable_field<"max_generations", &CmaSettings::max_generations>(
            "The generation budget of the search; 0 runs no generation."),
        settable_field<"initial_step", &CmaSettings::initial_step>(
            "The initial step size of the search."),
        settable_field<"tol_step", &CmaSettings::tol_step>(
            "The step size below which the search stops; 0 or less never stops on it."),
        settable_field<"seed", &CmaSettings::seed>("The seed of the search's own generator."),
    }};

// The class is frozen: `input` returns the stored array object, and the other fields are read-only
// copies.
const ClassDecl SynthesisResultClass::decl{
    "SynthesisResult",
    "The synthesized input and its robustness.",
    {
        object_member<"input", &SynthesisResultValue::input>(
            "The synthesized input sequence, flat, as an array."),
        field<"robustness", &SynthesisResultValue::robustness>(
            "The robustness of the specification over the trajectory the input drives."),
        field<"holds", &SynthesisResultValue::holds>("Whether `robustness` is at least 0."),
        field<"backend", &SynthesisResultValue::backend>(
            "The backend that ran; never `Backend.Auto`."),
        slot<Py_tp_repr, synthesis_result_repr>(),
    }};

// Built only by make_witness; it has no constructor of its own.
const ClassDecl WitnessClass::decl{"Witness",
                                   "A witnessing trajectory.",
                                   {
                                       object_member<"input", &WitnessValue::input>(
                                           "The input sequence found, flat, as an array."),
                                       field<"robustness", &WitnessValue::robustness>(
                                           "The robustness of the formula over `trace`."),
                                       object_member<"trace", &WitnessValue::trace>(
                                           "The trajectory the model rolls out from `input`."),
                                   }};

}  // namespace tolvar::py
