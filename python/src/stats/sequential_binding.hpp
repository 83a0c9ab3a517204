#pragma once
// The sequential tests from Python: Wald's test (SprtResult, SprtVerdict) and the Bayesian test
// (BayesResult, BayesVerdict), with the bodies of
// Formula.check_sequential, Formula.check_bayesian and Monitor.check_sequential, which those
// classes list among their members.
#include <array>

#include "formula/formula_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "probability/settings_binding.hpp"
#include "runtime/runtime.hpp"
#include "signal/signal_binding.hpp"
#include "stats/bayes_test.hpp"
#include "stats/sprt.hpp"

namespace tolvar::py {

struct SprtResultClass : PyClass<SprtResultClass, SprtOutcome, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct SprtVerdictClass : EnumClass<SprtVerdictClass, SprtVerdict> {
  static constexpr const char* name = "SprtVerdict";
  static constexpr const char* doc = "The verdict of a sequential probability ratio test.";
  static constexpr std::array names = {"AcceptH0", "AcceptH1", "Inconclusive"};
};
struct BayesResultClass : PyClass<BayesResultClass, BayesOutcome, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct BayesVerdictClass : EnumClass<BayesVerdictClass, BayesVerdict> {
  static constexpr const char* name = "BayesVerdict";
  static constexpr const char* doc = "The verdict of a Bayesian sequential test.";
  static constexpr std::array names = {"Holds", "Fails", "Inconclusive"};
};

TOLVAR_PY_VALUE_CLASS(SprtResultClass);
TOLVAR_PY_VALUE_CLASS(SprtVerdictClass);
TOLVAR_PY_VALUE_CLASS(BayesResultClass);
TOLVAR_PY_VALUE_CLASS(BayesVerdictClass);

// Members of Formula and Monitor: self, then trace, lifting and config, in this order; all three
// required.
inline constexpr Signature kFormulaSprtCheck{arg<Shared<TraceClass>>("trace"),
                                             arg<Shared<LiftingRegistryClass>>("lifting"),
                                             arg<Shared<SprtConfigClass>>("config")};
SprtOutcome formula_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a);
// Monitor.check_sequential: the monitor's formula; its own settings play no part.
SprtOutcome monitor_check_sequential(PyObject* self, Args<kFormulaSprtCheck>& a);

inline constexpr Signature kFormulaBayesCheck{arg<Shared<TraceClass>>("trace"),
                                              arg<Shared<LiftingRegistryClass>>("lifting"),
                                              arg<Shared<BayesConfigClass>>("config")};
BayesOutcome formula_check_bayesian(PyObject* self, Args<kFormulaBayesCheck>& a);

}  // namespace tolvar::py
