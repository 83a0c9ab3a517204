#pragma once
// The Interval class: a time span where a formula does not hold, as Formula.violations and
// Monitor.violations return it.
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct IntervalValue {
  double start, end;
};

struct IntervalClass : PyClass<IntervalClass, IntervalValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(IntervalClass);

}  // namespace tolvar::py
