// The settings, results and verdicts of the sequential tests, and the tests of Formula.
#include "stats/sequential_binding.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "errors/errors_binding.hpp"
#include "monitor/monitor_binding.hpp"

namespace tolvar::py {
namespace {

// The settings classes store any values; a test checks them when it runs.

constexpr Signature kSprtConfigNew{arg<double>("p0"),
                                   arg<double>("p1"),
                                   arg<double>("alpha", 0.05),
                                   arg<double>("beta", 0.05),
                                   arg<std::uint64_t>("max_samples", 100000),
                                   arg<std::uint64_t>("seed", 42)};
Ref sprt_config_new(PyTypeObject* type, Args<kSprtConfigNew>& a) {
  SprtConfig config;
  config.p0 = a.get<0>();
  config.p1 = a.get<1>();
  config.alpha = a.get<2>();
  config.beta = a.get<3>();
  config.max_samples = a.get<4>();
  config.seed = a.get<5>();
  return new_object_of<SprtConfigClass>(type, config);
}

std::string sprt_result_repr(PyObject* self) {
  const SprtOutcome& outcome = *borrow<SprtResultClass>(self);
  return fmt::format("SprtResult(verdict=SprtVerdict.{}, samples={})",
                     SprtVerdictClass::member_name(outcome.verdict), outcome.samples);
}

constexpr Signature kBayesConfigNew{arg<double>("threshold"), arg<double>("bayes_factor", 100.0),
                                    arg<std::uint64_t>("max_samples", 100000),
                                    arg<std::uint64_t>("seed", 42)};
Ref bayes_config_new(PyTypeObject* type, Args<kBayesConfigNew>& a) {
  BayesConfig config;
  config.threshold = a.get<0>();
  config.bayes_factor = a.get<1>();
  config.max_samples = a.get<2>();
  config.seed = a.get<3>();
  return new_object_of<BayesConfigClass>(type, config);
}

std::string bayes_result_repr(PyObject* self) {
  const BayesOutcome& outcome = *borrow<BayesResultClass>(self);
  return fmt::format("BayesResult(verdict=BayesVerdict.{}, samples={})",
                     BayesVerdictClass::member_name(outcome.verdict), outcome.samples);
}

}  // namespace

namespace {

template <class C>
SprtOutcome sequential_check(PyObject* self, Args<kFormulaSprtCheck>& a, auto formula_of) {
  auto holder = borrow<C>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  const SprtConfig config = *a.get<2>();
  return or_raise(sprt_check(formula_of(*holder), *trace, *lifting, config));
}

}  // namespace

SprtOutcome formula_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a) {
  return sequential_check<FormulaClass>(
      self, a, [](const Formula& f) -> auto& { return *f; });
}

SprtOutcome monitor_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a) {
  return sequential_check<MonitorClass>(
      self, a, [](const FormulaMonitor& m) -> auto& { return *m.formula; });
}

BayesOutcome formula_check_bayesian(PyObject* self, Args<kFormulaBayesCheck>& a) {
  auto formula = borrow<FormulaClass>(self);
  auto trace = a.get<0>();
  auto lifting = a.get<1>();
  const BayesConfig config = *a.get<2>();
  return or_raise(bayesian_sequential_test(**formula, *trace, *lifting, config));
}

const ClassDecl SprtConfigClass::decl{"SprtConfig",
                                      "SPRT settings.",
                                      {
                                          constructor<sprt_config_new>(),
                                          settable_field<"p0", &SprtConfig::p0>(),
                                          settable_field<"p1", &SprtConfig::p1>(),
                                          settable_field<"alpha", &SprtConfig::alpha>(),
                                          settable_field<"beta", &SprtConfig::beta>(),
                                          settable_field<"max_samples", &SprtConfig::max_samples>(),
                                          settable_field<"seed", &SprtConfig::seed>(),
                                      }};

const ClassDecl SprtResultClass::decl{"SprtResult",
                                      "The result of a sequential test.",
                                      {
                                          field<"verdict", &SprtOutcome::verdict>(),
                                          field<"samples", &SprtOutcome::samples>(),
                                          field<"log_likelihood", &SprtOutcome::log_likelihood>(),
                                          slot<Py_tp_repr, sprt_result_repr>(),
                                      }};

const ClassDecl BayesConfigClass::decl{
    "BayesConfig",
    "Bayesian sequential test settings.",
    {
        constructor<bayes_config_new>(),
        settable_field<"threshold", &BayesConfig::threshold>(),
        settable_field<"bayes_factor", &BayesConfig::bayes_factor>(),
        settable_field<"max_samples", &BayesConfig::max_samples>(),
        settable_field<"seed", &BayesConfig::seed>(),
    }};

const ClassDecl BayesResultClass::decl{"BayesResult",
                                       "The result of a Bayesian test.",
                                       {
                                           field<"verdict", &BayesOutcome::verdict>(),
                                           field<"samples", &BayesOutcome::samples>(),
                                           field<"posterior", &BayesOutcome::posterior>(),
                                           slot<Py_tp_repr, bayes_result_repr>(),
                                       }};

}  // namespace tolvar::py
