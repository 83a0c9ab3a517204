/*
 * Defines the bodies and member tables for the Config and Robustness Python classes, and two
 * helpers that build Robustness values from engine verdicts. Config is built from one TimeMode
 * argument, stored in a MonitorConfig, and shown through a read-only getter and a repr that names
 * the enum member. Robustness exposes the fields produced by robustness_fields. Its repr shows
 * only value and satisfied when resolved, and adds lower and upper while pending. float() returns
 * value.
 */
#include "monitor/config_binding.hpp"

#include "fmt/format.h"
#include "util/number_text.hpp"

namespace tolvar::py {

RobustnessValue exact_robustness(double value) {
  // Both helpers build a StreamVerdict first, so every Robustness field is derived in
  // robustness_fields, whichever state the verdict is in.
  return robustness_fields(StreamVerdict::exact_value(value));
}

RobustnessValue pending_robustness(double lower, double upper) {
  return robustness_fields(StreamVerdict::pending(lower, upper));
}

namespace {

// Spells a bool the way Python prints it, so each repr reads like a Python constructor call.
const char* python_bool(bool value) { return value ? "True" : "False"; }

// Config

constexpr Signature kConfigNew{arg<TimeMode>("time", TimeMode::Discrete)};
Ref config_new(PyTypeObject* type, Args<kConfigNew>& a) {
  MonitorConfig config;
  // When the caller omits time, get<0>() yields TimeMode::Discrete, the default declared in
  // kConfigNew.
  config.time = a.get<0>();
  return new_object_of<ConfigClass>(type, config);
}
TimeMode config_time(PyObject* self) { return borrow<ConfigClass>(self)->time; }
std::string config_repr(PyObject* self) {
  return fmt::format("Config(time=TimeMode.{})",
                     TimeModeClass::member_name(borrow<ConfigClass>(self)->time));
}

// Robustness

double robustness_float(PyObject* self) { return borrow<RobustnessClass>(self)->value; }
std::string robustness_repr(PyObject* self) {
  const RobustnessValue& r = *borrow<RobustnessClass>(self);
  // The resolved form prints two fields and the pending form prints four, so a resolved verdict's
  // repr never shows bounds.
  if (r.resolved)
    return fmt::format("Robustness(value={}, satisfied={})", number_text(r.value),
                       python_bool(r.satisfied));
  return fmt::format("Robustness(value={}, lower={}, upper={}, satisfied={})", number_text(r.value),
                     number_text(r.lower), number_text(r.upper), python_bool(r.satisfied));
}

}  // namespace

const ClassDecl ConfigClass::decl{
    "Config",
    "Monitor settings.",
    {
        constructor<config_new>(),
        getter<"time", config_time>("How the monitor reads time between samples."),
        slot<Py_tp_repr, config_repr>(),
    }};

const ClassDecl RobustnessClass::decl{
    "Robustness",
    "A robustness verdict.",
    {
        field<"resolved", &RobustnessValue::resolved>(
            "Whether the verdict is exact rather than a pending pair of bounds."),
        field<"satisfied", &RobustnessValue::satisfied>("Whether `value` is at least 0."),
        field<"value", &RobustnessValue::value>(
            "The exact robustness, or the midpoint of the bounds while pending."),
        field<"lower", &RobustnessValue::lower>(
            "The lower bound of the robustness; `value` once resolved."),
        field<"upper", &RobustnessValue::upper>(
            "The upper bound of the robustness; `value` once resolved."),
        slot<Py_nb_float, robustness_float>(),
        slot<Py_tp_repr, robustness_repr>(),
    }};

}  // namespace tolvar::py
