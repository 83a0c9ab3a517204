// The results and verdicts of the sequential tests, and the tests of Formula and Monitor.
#include "stats/sequential_binding.hpp"

#include <fmt/format.h>

#include <string>

#include "errors/errors_binding.hpp"
#include "monitor/monitor_binding.hpp"

namespace tolvar::py {
namespace {

// The verdict is printed by its enum member name, so the text reads like a Python expression, with
// the sample count after it.
std::string sprt_result_repr(PyObject* self) {
  const SprtOutcome& outcome = *borrow<SprtResultClass>(self);
  return fmt::format("SprtResult(verdict=SprtVerdict.{}, samples={})",
                     SprtVerdictClass::member_name(outcome.verdict), outcome.samples);
}

std::string bayes_result_repr(PyObject* self) {
  const BayesOutcome& outcome = *borrow<BayesResultClass>(self);
  return fmt::format("BayesResult(verdict=BayesVerdict.{}, samples={})",
                     BayesVerdictClass::member_name(outcome.verdict), outcome.samples);
}

// Shared body of the Formula and Monitor SPRT checks. `formula_of` maps the borrowed holder to the
// formula tree, so both classes share one argument order and one error path. The config is copied
// into a local value before the test starts.
template <class C>
SprtOutcome sequential_check(PyObject* self, Args<kFormulaSprtCheck>& a, auto formula_of) {
  auto holder = borrow<C>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  const SprtConfig config = *a.get<2>();
  // or_raise turns a failure reported by sprt_check into a Python exception instead of a returned
  // outcome.
  return or_raise(sprt_check(formula_of(*holder), *trace, *lifting, config));
}

// The two tests' results share these fields.
constexpr const char* kVerdictDoc = "The decision of the test.";
constexpr const char* kSamplesDoc = "The number of realizations drawn before the test stopped.";

}  // namespace

SprtOutcome formula_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a) {
  // The lambda returns a reference to the formula's own tree, so nothing is copied before the
  // test.
  return sequential_check<FormulaClass>(self, a, [](const Formula& f) -> auto& { return *f; });
}

SprtOutcome monitor_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a) {
  // Reaches the formula through the monitor's `formula` member.
  return sequential_check<MonitorClass>(
      self, a, [](const FormulaMonitor& m) -> auto& { return *m.formula; });
}

// Same sequence as sequential_check, but only Formula has this member, so no holder template is
// used. All three arguments are required, and the Bayesian config is copied before the test.
BayesOutcome formula_check_bayesian(PyObject* self, Args<kFormulaBayesCheck>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  const BayesConfig config = *a.get<2>();
  return or_raise(bayesian_sequential_test(**formula, *trace, *lifting, config));
}

// Python-visible fields of SprtOutcome. `log_likelihood` is meaningful only for an inconclusive
// verdict.
const ClassDecl SprtResultClass::decl{
    "SprtResult",
    "The result of a sequential test.",
    {
        field<"verdict", &SprtOutcome::verdict>(kVerdictDoc),
        field<"samples", &SprtOutcome::samples>(kSamplesDoc),
        field<"log_likelihood", &SprtOutcome::log_likelihood>(
            "The log-likelihood ratio after the last realization when inconclusive, else 0.0."),
        slot<Py_tp_repr, sprt_result_repr>(),
    }};

// Python-visible fields of BayesOutcome. The verdict and sample docs are shared with SprtResult.
const ClassDecl BayesResultClass::decl{
    "BayesResult",
    "The result of a Bayesian test.",
    {
        field<"verdict", &BayesOutcome::verdict>(kVerdictDoc),
        field<"samples", &BayesOutcome::samples>(kSamplesDoc),
        field<"posterior", &BayesOutcome::posterior>(
            "The posterior probability that the satisfaction probability exceeds the threshold."),
        slot<Py_tp_repr, bayes_result_repr>(),
    }};

}  // namespace tolvar::py
