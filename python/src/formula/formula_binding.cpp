// The Formula class: reading, writing, building and evaluating formulas. Formulas are
// immutable and shared, so builders and operators never copy their operands.
#include "formula/formula_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_json.hpp"
#include "formula/interval_binding.hpp"
#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "gpu/gpu_splitting_binding.hpp"
#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"
#include "signal/signal_binding.hpp"
#include "stats/rare_event_binding.hpp"
#include "stats/sequential_binding.hpp"
#include "stats/smc_binding.hpp"
#include "synthesis/formula_binding.hpp"
#include "util/quoted_text_binding.hpp"

namespace tolvar::py {

// Formula takes no subclasses, so no object is both and the order of the tests shows only in
// their cost.
Formula formula_argument(PyObject* object, FormulaRefusal refusal) {
  if (is_instance<FormulaClass>(object)) return *borrow<FormulaClass>(object);
  if (PyUnicode_Check(object))
    return or_raise(parse_formula(Convert<std::string_view>::from(object)));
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

// Properties

std::uint64_t formula_depth_of(PyObject* self) { return (*borrow<FormulaClass>(self))->depth; }
bool formula_temporal(PyObject* self) { return formula_is_temporal(**borrow<FormulaClass>(self)); }
std::vector<std::string> formula_names(PyObject* self) {
  return formula_variables(**borrow<FormulaClass>(self));
}

// Text and JSON

constexpr Signature kText{arg<std::string_view>("text")};
Formula formula_parse(Args<kText>& a) { return or_raise(parse_formula(a.get<0>())); }

Formula formula_from_json(Args<kText>& a) {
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

// Arguments Lower and Lower + 1. lower: 0 when absent (None is refused by the float
// conversion); upper: absent or None is unbounded.
template <std::size_t Lower, const auto& S>
Interval time_bound(const Args<S>& a) {
  const double lower = a.template get<Lower>();
  const std::optional<double> upper = a.template get<Lower + 1>();
  return or_raise(validate_interval(lower, upper));
}

constexpr Signature kBound{arg<double>("lower", 0.0), arg<double>("upper", none)};
template <FormulaKind Kind>
Formula formula_temporal_unary(PyObject* self, Args<kBound>& a) {
  Self operand = borrow<FormulaClass>(self);
  const Interval bound = time_bound<0>(a);
  return or_raise(make_temporal(Kind, bound, *operand));
}

constexpr Signature kOtherBound{arg<Shared<FormulaClass>>("other"), arg<double>("lower", 0.0),
                                arg<double>("upper", none)};
template <FormulaKind Kind>
Formula formula_temporal_binary(PyObject* self, Args<kOtherBound>& a) {
  Self left = borrow<FormulaClass>(self);
  auto right = a.get<0>();
  const Interval bound = time_bound<1>(a);
  return or_raise(make_temporal_binary(Kind, bound, *left, *right));
}

Formula formula_next(PyObject* self) {
  return or_raise(make_unary(FormulaKind::Next, *borrow<FormulaClass>(self)));
}

constexpr Signature kProbability{arg<double>("threshold"), arg<std::string_view>("op", ">=")};
Formula formula_probability(PyObject* self, Args<kProbability>& a) {
  Self body = borrow<FormulaClass>(self);
  const double threshold = a.get<0>();
  const std::string_view op = a.get<1>();
  if (auto valid = validate_threshold(threshold); !valid)
    raise_evaluation_error(valid.error().text());
  ProbabilityComparison comparison;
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

// Operators: both operands must be formulas; anything else is left to the interpreter.
template <FormulaKind Kind>
Ref formula_connective(PyObject* left, PyObject* right) {
  if (!is_instance<FormulaClass>(left) || !is_instance<FormulaClass>(right))
    return Ref::borrow(Py_NotImplemented);
  Self l = borrow<FormulaClass>(left), r = borrow<FormulaClass>(right);
  return new_object<FormulaClass>(or_raise(make_binary(Kind, *l, *r)));
}

Formula formula_not(PyObject* self) {
  return or_raise(make_unary(FormulaKind::Not, *borrow<FormulaClass>(self)));
}

// Evaluation: the formula and the trace are borrowed for the call, never copied.

constexpr Signature kTrace{arg<Shared<TraceClass>>("trace")};

double formula_robustness(PyObject* self, Args<kTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return or_raise(discrete_robustness(**formula, *trace));
}

double formula_robustness_dense(PyObject* self, Args<kTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return or_raise(dense_robustness_value(**formula, *trace));
}

std::vector<double> discrete_signal(const FormulaNode& formula, const Trace& trace) {
  if (trace.empty()) raise_engine_error(EngineError::empty_trace());
  return or_raise(evaluate_discrete(formula, trace.times, trace.signals));
}

std::vector<double> formula_robustness_signal(PyObject* self, Args<kTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return discrete_signal(**formula, *trace);
}

std::vector<double> formula_robustness_dense_signal(PyObject* self, Args<kTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  return or_raise(dense_robustness_samples(**formula, *trace));
}

std::vector<IntervalValue> formula_violations(PyObject* self, Args<kTrace>& a) {
  Self formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  const std::vector<double> values = discrete_signal(**formula, *trace);
  std::vector<IntervalValue> spans;
  for (const ViolationSpan& span : violation_intervals(trace->times, values))
    spans.push_back({span.start, span.end});
  return spans;
}

}  // namespace

const ClassDecl FormulaClass::decl{
    "Formula",
    "A signal temporal logic formula.",
    {
        getter<"depth", formula_depth_of>(),
        getter<"is_temporal", formula_temporal>(),
        getter<"variables", formula_names>(),
        static_method<"parse", formula_parse>("Parse a formula from its textual syntax."),
        static_method<"from_json", formula_from_json>(""),
        method<"to_json", formula_to_json>(""),
        method<"always", formula_temporal_unary<FormulaKind::Always>>(
            "Holds at every point of [lower, upper]."),
        method<"eventually", formula_temporal_unary<FormulaKind::Eventually>>(
            "Holds at some point of [lower, upper]."),
        method<"historically", formula_temporal_unary<FormulaKind::Historically>>(
            "Held at every past point of [lower, upper]."),
        method<"once", formula_temporal_unary<FormulaKind::Once>>(
            "Held at some past point of [lower, upper]."),
        method<"next", formula_next>(""),
        method<"until", formula_temporal_binary<FormulaKind::Until>>(""),
        method<"since", formula_temporal_binary<FormulaKind::Since>>(""),
        method<"probability", formula_probability>("Wrap the formula in a probabilistic operator."),
        method<"robustness", formula_robustness>(
            "Robustness of the trace under discrete-time semantics."),
        method<"robustness_dense", formula_robustness_dense>(
            "Robustness under dense-time semantics."),
        method<"robustness_signal", formula_robustness_signal>("Robustness at every sample."),
        method<"robustness_dense_signal", formula_robustness_dense_signal>(""),
        method<"violations", formula_violations>("The time spans where the formula does not hold."),
        method<"check", formula_check>(
            "Estimate the satisfaction probability by sampling the lifted trace ensemble."),
        method<"check_conservative", formula_check_conservative>(
            "The same estimate with the Clopper-Pearson interval."),
        method<"check_distribution", formula_check_distribution>(
            "The estimate together with the robustness distribution across the ensemble."),
        method<"check_rare_event", formula_check_rare_event>(
            "Estimate a rare violation probability by adaptive multilevel splitting."),
        method<"check_rare_event_gpu", formula_check_rare_event_gpu>(
            "Estimate a rare violation probability on the GPU by multilevel splitting."),
        method<"check_sequential", formula_check_sequential>(
            "Decide a probabilistic formula by Wald's sequential probability ratio test."),
        method<"check_bayesian", formula_check_bayesian>(
            "Decide a probabilistic formula by a Bayesian sequential test."),
        method<"smooth_robustness", formula_smooth_robustness>(
            "The differentiable robustness used by the synthesis optimizers."),
        method<"smooth_value_and_gradient", formula_smooth_value_and_gradient>(
            "The smooth robustness and its gradient with respect to every signal."),
        method<"smooth_gradient", formula_smooth_gradient>(
            "The smooth robustness and its gradient per input coordinate."),
        method<"falsify", formula_falsify>(
            "Search for a violating trajectory with CMA-ES and random restarts."),
        method<"find_counterexample", formula_find_counterexample>(
            "Search for a violating trajectory by gradient descent on the smooth robustness."),
        slot<Py_nb_and, formula_connective<FormulaKind::And>>(),
        slot<Py_nb_or, formula_connective<FormulaKind::Or>>(),
        slot<Py_nb_rshift, formula_connective<FormulaKind::Implies>>(),
        slot<Py_nb_invert, formula_not>(),
        slot<Py_tp_str, formula_str>(),
        slot<Py_tp_repr, formula_repr>(),
    }};

}  // namespace tolvar::py
