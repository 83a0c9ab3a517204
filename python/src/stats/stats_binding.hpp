#pragma once
// Binomial confidence intervals from Python: the classes ConfidenceInterval and IntervalMethod,
// and the `stats` submodule with the interval estimators and sample-size formulas.
#include <array>

#include "probability/settings.hpp"
#include "runtime/runtime.hpp"
#include "stats/confidence_interval.hpp"

namespace tolvar::py {

struct ConfidenceIntervalClass
    : PyClass<ConfidenceIntervalClass, ConfidenceInterval, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct IntervalMethodClass : EnumClass<IntervalMethodClass, IntervalMethod> {
  static constexpr const char* name = "IntervalMethod";
  static constexpr const char* doc = "The estimator a confidence interval is built with.";
  static constexpr std::array names = {"Wilson", "ClopperPearson", "Jeffreys", "AgrestiCoull"};
};

TOLVAR_PY_VALUE_CLASS(ConfidenceIntervalClass);
TOLVAR_PY_VALUE_CLASS(IntervalMethodClass);

// Adds the submodule `stats` to `module`.
void add_stats_module(PyObject* module);

}  // namespace tolvar::py
