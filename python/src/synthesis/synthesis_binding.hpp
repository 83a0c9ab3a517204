#pragma once
// The synthesis classes: the enumerations SoftKind and Backend, the settings SmoothConfig and
// CmaConfig, the results SynthesisResult and Witness, the input box Bounds and the model
// SystemModel; and the `synthesis` submodule.
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "runtime/runtime.hpp"
#include "signal/trace.hpp"
#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"
#include "synthesis/settings.hpp"

namespace tolvar::py {

struct SoftKindClass : EnumClass<SoftKindClass, SoftKind> {
  static constexpr const char* name = "SoftKind";
  static constexpr const char* doc =
      "The soft minimum and maximum kind used by the smooth interpreter.";
  static constexpr std::array names = {"LogSumExp", "ArithmeticGeometricMean"};
};
struct BackendClass : EnumClass<BackendClass, Backend> {
  static constexpr const char* name = "Backend";
  static constexpr const char* doc = "The optimization backend the synthesizer uses.";
  static constexpr std::array names = {"Auto", "Gradient", "CmaEs", "Milp"};
};

struct SmoothConfigClass : PyClass<SmoothConfigClass, SmoothSettings> {
  static const ClassDecl decl;
};
struct CmaConfigClass : PyClass<CmaConfigClass, CmaSettings> {
  static const ClassDecl decl;
};

// The results hold their input array (and the witness its Trace object) as Python objects, made
// once when the result is: every read of the attribute gives that same object.
struct SynthesisResultValue {
  Ref input;
  double robustness;
  bool holds;
  Backend backend;
};
struct SynthesisResultClass
    : PyClass<SynthesisResultClass, SynthesisResultValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct WitnessValue {
  Ref input;
  double robustness;
  Ref trace;
};
struct WitnessClass : PyClass<WitnessClass, WitnessValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};

struct BoundsClass : PyClass<BoundsClass, Bounds> {
  static const ClassDecl decl;
};
struct SystemModelClass : PyClass<SystemModelClass, SharedModel> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(SoftKindClass);
TOLVAR_PY_VALUE_CLASS(BackendClass);
TOLVAR_PY_VALUE_CLASS(SmoothConfigClass);
TOLVAR_PY_VALUE_CLASS(CmaConfigClass);
TOLVAR_PY_VALUE_CLASS(SynthesisResultClass);
TOLVAR_PY_VALUE_CLASS(WitnessClass);
TOLVAR_PY_VALUE_CLASS(BoundsClass);
TOLVAR_PY_VALUE_CLASS(SystemModelClass);

// A Python list of floats (gradients, bounds and eigenvector rows come back as lists).
Ref float_list(std::span<const double> values);

// The smoothing of an optional `config` argument: its two fields, or temperature 10 and
// LogSumExp without one; the temperature is then checked.
SmoothSettings checked_smooth_settings(const std::optional<Shared<SmoothConfigClass>>& config);

// A checked copy of a Bounds object's box: every operation that takes a box works on one, so
// that it never aliases the caller's object nor sees a box that breaks the rules.
Bounds validate_bounds_object(const Shared<BoundsClass>& bounds);

// A Witness of a search: the input becomes an array and the trace a Trace object.
Ref make_witness(std::vector<double> input, Trace trace, double robustness);

// Registers the `synthesis` submodule and its functions.
void module_add_synthesis(PyObject* module);

}  // namespace tolvar::py
