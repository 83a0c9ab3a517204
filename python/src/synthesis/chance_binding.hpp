#pragma once
// Chance constraints from Python: ChanceConstraint and the ChanceReport its validation returns.
#include "runtime/runtime.hpp"
#include "synthesis/chance/chance_constraint.hpp"

namespace tolvar::py {

struct ChanceConstraintClass : PyClass<ChanceConstraintClass, ChanceConstraint> {
  static const ClassDecl decl;
};
struct ChanceReportClass : PyClass<ChanceReportClass, ChanceReport, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(ChanceConstraintClass);
TOLVAR_PY_VALUE_CLASS(ChanceReportClass);

}  // namespace tolvar::py
