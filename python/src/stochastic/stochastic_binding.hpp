#pragma once
// Stochastic simulation models from Python: the classes SimExpr, SimModel and StochasticSystem.
#include "runtime/runtime.hpp"
#include "stochastic/sim_expr.hpp"
#include "stochastic/sim_model.hpp"
#include "stochastic/stochastic_system.hpp"

namespace tolvar::py {

struct SimExprClass : PyClass<SimExprClass, SimExpr> {
  static const ClassDecl decl;
};
struct SimModelClass : PyClass<SimModelClass, SimModel> {
  static const ClassDecl decl;
};
// Its closures are opaque and may hold anything, so the object stays on its creating thread.
struct StochasticSystemClass
    : PyClass<StochasticSystemClass, StochasticSystem, ClassKind::ThreadBound> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(SimExprClass);
TOLVAR_PY_VALUE_CLASS(SimModelClass);
TOLVAR_PY_VALUE_CLASS(StochasticSystemClass);

}  // namespace tolvar::py
