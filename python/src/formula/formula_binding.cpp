// A formula argument read from Python, and the bodies of Formula's own members: reading,
// writing, building and evaluating formulas. Formulas are immutable and shared, so builders and
// operators never copy their operands.
#include "formula/formula_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_bodies_binding.hpp"
#include "formula/formula_json.hpp"
#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"
#include "util/quoted_text_binding.hpp"

namespace tolvar::py {

// Formula takes no subclasses, so no object is both and the order of the tests shows only in
// their cost.
Formula formula_argument(PyObject* object, FormulaRefusal refusal) {
  // A Formula object's formula is shared as it stands; no parse and no copy of the tree takes
  // place.
  if (is_instance<FormulaClass>(object)) return *borrow<FormulaClass>(object);
  // Any str is parsed, and a parse failure is raised through or_raise rather than falling through
  // to the refusal below.
  if (PyUnicode_Check(object))
    return or_raise(parse_formula(Convert<std::string_view>::from(object)));
  // Each case raises, so control leaves the switch only for a refusal value outside the two
  // enumerators, which reaches the throw after it.
  switch (refusal) {
    case FormulaRefusal::CastError:
      raise_cast_error(object, FormulaClass::decl.name);
    case FormulaRefusal::FormulaOrText:
      raise(PyExc_TypeError, "expected a Formula or its string");
  }
  throw InternalFailure("a formula refusal of no known kind");
}

namespace {

using Self = Shared<FormulaClass>;

// Arguments Lower and Lower + 1. lower: 0 when absent (None is refused by the float
// conversion); upper: absent or None is unbounded.
template <std::size_t Lower, const auto& S>
Interval time_bound(const Args<S>& a) {
  // Lower reads argument index Lower and upper index Lower + 1; validate_interval decides whether
  // the pair forms a valid bound, and any refusal is raised as-is.
  const double lower = a.template get<Lower>();
  const std::optional<double> upper = a.template get<Lower + 1>();
  return or_raise(validate_interval(lower, upper));
}

std::vector<double> discrete_signal(const FormulaNode& formula, const Trace& trace) {
  // An empty trace is refused here, before evaluation, so robustness_signal and violations both
  // report it as the same engine error.
  if (trace.empty()) raise_engine_error(EngineError::empty_trace());
  return or_raise(evaluate_discrete(formula, trace.times, trace.signals));
}

}  // namespace

// Properties

std::uint64_t formula_depth_of(PyObject* self) { return (*borrow<FormulaClass>(self))->depth; }
bool formula_temporal(PyObject* self) { return formula_is_temporal(**borrow<FormulaClass>(self)); }
std::vector<std::string> formula_names(PyObject* self) {
  return formula_variables(**borrow<FormulaClass>(self));
}

// Text and JSON

Formula formula_parse(Args<kFormulaText>& a) { return or_raise(parse_formula(a.get<0>())); }

// A read failure is raised as an evaluation error whose message starts with "invalid formula JSON:
// " followed by the reader's own text.
Formula formula_from_json(Args<kFormulaText>& a) {
  auto formula = read_formula_json(a.get<0>());
  if (!formula) raise_evaluation_error("invalid formula JSON: " + formula.error().message());
  return std::move(*formula);
}

// Refuses what from_json could not read back (non-finite numbers, nesting past the reader's
// limit), so a stored formula always loads again.
std::string formula_to_json(PyObject* self) {
  Self formula = borrow<FormulaClass>(self);
  std::string out;
  out.reserve(128);
  // The writer appends into out; the 128 reserved bytes are only a starting capacity and the
  // string grows past it for larger formulas.
  auto written = write_formula_json(**formula, out);
  if (!written)
    raise_evaluation_error("could not serialize the formula: " + written.error().message());
  return out;
}

std::string formula_str(PyObject* self) { return format_formula(**borrow<FormulaClass>(self)); }

std::string formula_repr(PyObject* self) {
  std::string out = "Formula.parse(";
  append_quoted(out, format_formula(**borrow<FormulaClass>(self)));
  out.push_back(')');
  return out;
}

// Builders

template <FormulaKind Kind>
Formula formula_temporal_unary(PyObject* self, Args<kFormulaBound>& a) {
  Self operand = borrow<FormulaClass>(self);
  const Interval bound = time_bound<0>(a);
  return or_raise(make_temporal(Kind, bound, *operand));
}

template <FormulaKind Kind>
Formula formula_temporal_binary(PyObject* self, Args<kFormulaOtherBound>& a) {
  // The other formula is argument 0, which is why its bound starts at index 1 (lower at 1, upper
  // at 2) rather than 0 as in the unary builders.
  Self left = borrow<FormulaClass>(self);
  auto right = a.get<0>();
  const Interval bound = time_bound<1>(a);
  return or_raise(make_temporal_binary(Kind, bound, *left, *right));
}

Formula formula_next(PyObject* self) {
  return or_raise(make_unary(FormulaKind::Next, *borrow<FormulaClass>(self)));
}

Formula formula_probability(PyObject* self, Args<kFormulaProbability>& a) {
  Self body = borrow<FormulaClass>(self);
  const double threshold = a.get<0>();
  const std::string_view op = a.get<1>();
  // The threshold is checked before op, so a bad threshold with a bad op reports the threshold.
  if (auto valid = validate_threshold(threshold); !valid)
    raise_evaluation_error(valid.error().text());
  ProbabilityComparison comparison;
  // Only the four exact strings are accepted; "=>" or ">= " with a trailing space falls to the
  // last branch and raises naming the given text.
  if (op == ">=")
    comparison = ProbabilityComparison::GreaterEqual;
  else if (op == ">")
    comparison = ProbabilityComparison::Greater;
  else if (op == "<=")
    comparison = ProbabilityComparison::LessEqual;
  else if (op == "<")
    comparison = ProbabilityComparison::Less;
  else
    raise_evaluation_error(
        fmt::format("probability comparison must be one of >=, >, <=, <, got '{}'", op));
  return or_raise(make_probabilistic(comparison, threshold, *body));
}

// Operators

template <FormulaKind Kind>
Ref formula_connective(PyObject* left, PyObject* right) {
  // Returning NotImplemented lets Python try the other operand's reflected slot and raise its
  // usual TypeError, so f & True is refused rather than coerced.
  if (!is_instance<FormulaClass>(left) || !is_instance<FormulaClass>(right))
    return Ref::borrow(Py_NotImplemented);
  Self l = borrow<FormulaClass>(left), r = borrow<FormulaClass>(right);
  return new_object<FormulaClass>(or_raise(make_binary(Kind, *l, *r)));
}

Formula formula_not(PyObject* self) {
  return or_raise(make_unary(FormulaKind::Not, *borrow<FormulaClass>(self)));
}

// Evaluation

double formula_robustness(PyObject* self, Args<kFormulaTrace>& a) {
  // A single value for the whole trace; robustness_signal below returns one value per sample
  // instead.
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return or_raise(discrete_robustness(**formula, *trace));
}

double formula_robustness_dense(PyObject* self, Args<kFormulaTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return or_raise(dense_robustness_value(**formula, *trace));
}

std::vector<double> formula_robustness_signal(PyObject* self, Args<kFormulaTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return discrete_signal(**formula, *trace);
}

std::vector<double> formula_robustness_dense_signal(PyObject* self, Args<kFormulaTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  // Unlike the discrete signal, no empty-trace test is made here; the dense evaluator's own errors
  // are raised through or_raise.
  return or_raise(dense_robustness_samples(**formula, *trace));
}

std::vector<IntervalValue> formula_violations(PyObject* self, Args<kFormulaTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  // Violation spans come from the per-sample discrete robustness paired with the trace's sample
  // times, then are copied into the Python-facing IntervalValue one span at a time.
  const std::vector<double> values = discrete_signal(**formula, *trace);
  std::vector<IntervalValue> spans;
  for (const ViolationSpan& span : violation_intervals(trace->times, values))
    spans.push_back({span.start, span.end});
  return spans;
}

// The kinds the class's table lists.
template Formula formula_temporal_unary<FormulaKind::Always>(PyObject*, Args<kFormulaBound>&);
template Formula formula_temporal_unary<FormulaKind::Eventually>(PyObject*, Args<kFormulaBound>&);
template Formula formula_temporal_unary<FormulaKind::Historically>(PyObject*, Args<kFormulaBound>&);
template Formula formula_temporal_unary<FormulaKind::Once>(PyObject*, Args<kFormulaBound>&);
// These bodies are defined only in this file, so every kind the table in formula_class.cpp names
// needs an explicit instantiation here; a kind added there without a line here leaves an
// unresolved symbol at link time.
template Formula formula_temporal_binary<FormulaKind::Until>(PyObject*, Args<kFormulaOtherBound>&);
template Formula formula_temporal_binary<FormulaKind::Since>(PyObject*, Args<kFormulaOtherBound>&);
template Ref formula_connective<FormulaKind::And>(PyObject*, PyObject*);
template Ref formula_connective<FormulaKind::Or>(PyObject*, PyObject*);
template Ref formula_connective<FormulaKind::Implies>(PyObject*, PyObject*);

}  // namespace tolvar::py
