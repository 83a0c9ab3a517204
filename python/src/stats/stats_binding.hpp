#pragma once
// Binomial confidence intervals from Python: the class ConfidenceInterval, and the `stats`
// submodule with the interval estimators and sample-size formulas.
#include "runtime/runtime.hpp"
#include "stats/confidence_interval.hpp"

namespace tolvar::py {

struct ConfidenceIntervalClass
    : PyClass<ConfidenceIntervalClass, ConfidenceInterval, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(ConfidenceIntervalClass);

// Adds the submodule `stats` to `module`.
void add_stats_module(PyObject* module);

}  // namespace tolvar::py
