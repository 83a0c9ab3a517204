#pragma once
// The bodies of Formula's own members: reading and writing, building, and evaluating over a
// trace. The class's table (formula_class.cpp) lists them beside the bodies other areas give
// the class, so it is assembled above all of them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/formula_binding.hpp"
#include "formula/interval_binding.hpp"
#include "runtime/runtime.hpp"
#include "signal/signal_binding.hpp"

namespace tolvar::py {

// Properties
std::uint64_t formula_depth_of(PyObject* self);
bool formula_temporal(PyObject* self);
std::vector<std::string> formula_names(PyObject* self);

// Text and JSON
inline constexpr Signature kFormulaText{arg<std::string_view>("text")};
Formula formula_parse(Args<kFormulaText>& a);
Formula formula_from_json(Args<kFormulaText>& a);
std::string formula_to_json(PyObject* self);
std::string formula_str(PyObject* self);
std::string formula_repr(PyObject* self);

// Builders. A bound's lower end is 0 when absent; its upper end, absent or None, is unbounded.
inline constexpr Signature kFormulaBound{arg<double>("lower", 0.0), arg<double>("upper", none)};
template <FormulaKind Kind>
Formula formula_temporal_unary(PyObject* self, Args<kFormulaBound>& a);

inline constexpr Signature kFormulaOtherBound{
    arg<Shared<FormulaClass>>("other"), arg<double>("lower", 0.0), arg<double>("upper", none)};
template <FormulaKind Kind>
Formula formula_temporal_binary(PyObject* self, Args<kFormulaOtherBound>& a);

Formula formula_next(PyObject* self);

inline constexpr Signature kFormulaProbability{arg<double>("threshold"),
                                               arg<std::string_view>("op", ">=")};
Formula formula_probability(PyObject* self, Args<kFormulaProbability>& a);

// The operators & | >> and ~: both operands of a binary one must be formulas, anything else is
// left to the interpreter.
template <FormulaKind Kind>
Ref formula_connective(PyObject* left, PyObject* right);
Formula formula_not(PyObject* self);

// Evaluation: the formula and the trace are borrowed for the call, never copied.
inline constexpr Signature kFormulaTrace{arg<Shared<TraceClass>>("trace")};
double formula_robustness(PyObject* self, Args<kFormulaTrace>& a);
double formula_robustness_dense(PyObject* self, Args<kFormulaTrace>& a);
std::vector<double> formula_robustness_signal(PyObject* self, Args<kFormulaTrace>& a);
std::vector<double> formula_robustness_dense_signal(PyObject* self, Args<kFormulaTrace>& a);
std::vector<IntervalValue> formula_violations(PyObject* self, Args<kFormulaTrace>& a);

}  // namespace tolvar::py
