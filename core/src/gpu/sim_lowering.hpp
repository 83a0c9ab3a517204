#pragma once
// A stochastic model and a safety predicate as WGSL functions for the splitting shader:
// `advance` and `init_state` compute a whole state from the model's expressions, and
// `psi_margin` the predicate's robustness at a state. State slot i is the model's variable i,
// so the predicate reads its variables by name from the model's order.
#include <cstdint>
#include <string>
#include <vector>

#include "formula/formula.hpp"
#include "gpu/formula_lowering.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

// Where a function's Noise nodes take their values. Each call of draw_residual in the text is
// inlined whole by device compilers, sampler loops and all, and their compile time grows faster
// than the code: from two draws on, a function makes its draws in one loop over a list of slots
// before its statements, in the order the nodes come, and each node reads its entry of `draws`.
// Nothing else consumes the stream and no statement is conditional, so the draws are the same.
struct NoiseReads {
  bool from_loop = false;
  std::vector<std::uint64_t> slots;  // the slot of each draw, in order
};

// Noise nodes of `expressions`, every occurrence counted.
std::uint64_t noise_occurrences(const std::vector<SimExpr>& expressions);

// One statement per node, children first and left to right; the expression's temporary.
// EngineError::Transpile for a call the splitting path has no text for. Without `reads`, a
// Noise node calls draw_residual in place.
Result<std::string> lower_sim_expr_wgsl(LoweringScope& scope, const SimExprNode& expr,
                                        NoiseReads* reads = nullptr);

// The random library, `draw_residual`, `advance`, `init_state` and `psi_margin`. The predicate
// must be atemporal; a variable the model lacks is EngineError::UnknownVariable.
Result<std::string> build_model_functions(const SimModel& model, const FormulaNode& predicate);

}  // namespace tolvar::gpu
