#pragma once
// A stochastic model and a safety predicate as WGSL functions for the splitting shader:
// `advance` and `init_state` compute a whole state from the model's expressions, and
// `psi_margin` the predicate's robustness at a state. State slot i is the model's variable i,
// so the predicate reads its variables by name from the model's order.
#include <string>

#include "formula/formula.hpp"
#include "gpu/formula_lowering.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

// One statement per node, children first and left to right; the expression's temporary.
// EngineError::Transpile for a call the splitting path has no text for.
Result<std::string> lower_sim_expr_wgsl(LoweringScope& scope, const SimExprNode& expr);

// The random library, `draw_residual`, `advance`, `init_state` and `psi_margin`. The predicate
// must be atemporal; a variable the model lacks is EngineError::UnknownVariable.
Result<std::string> build_model_functions(const SimModel& model, const FormulaNode& predicate);

}  // namespace tolvar::gpu
