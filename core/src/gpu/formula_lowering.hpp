#pragma once
// Formulas and terms as WGSL text: straight-line statements for atemporal formulas, and for
// temporal ones a chain of node functions that each fill one array over the trace's samples.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/formula.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

// Plain: f32 values, as the splitting shader's predicate computes them. Bounded: vec2<f32>
// values with their bounds (gpu/bounded_values.hpp), as the counting shaders compute them.
enum class TermArithmetic : std::uint8_t { Plain, Bounded };

// How the text reads variable k: "state[$0u]", "(*state)[$0u]" or "(*trace)[$0u][i]", or for
// bounded arithmetic a `cell_value` call around such a read.
struct VariableBinding {
  std::vector<std::string> names;
  std::string_view slot_form;
  TermArithmetic arithmetic = TermArithmetic::Plain;
};

// Statements written so far; every lowered node adds `    let v<n> = <expression>;`.
struct LoweringScope {
  std::string statements;
  std::uint32_t counter = 0;
};

// Appends `    let v<n> = <expression>;` and returns the new name v<n>.
std::string emit(LoweringScope& scope, std::string_view expression);
// Removes and returns the newest name a post-order lowering pushed: an operator's last operand.
std::string pop_value(std::vector<std::string>& values);

// `left op right` on plain f32 values, as a simulation computes it (stochastic/sim_division.hpp).
std::string plain_binary_text(BinaryOp op, std::string_view left, std::string_view right);
// A call of `function` on plain f32 values, as a simulation computes it
// (stochastic/sim_clamps.hpp); `second` is empty for a function of one argument.
std::string plain_call_text(Function function, std::string_view first, std::string_view second);

Result<std::string> lower_term_wgsl(LoweringScope& scope, const ExprNode& term,
                                    const VariableBinding& binding);
Result<std::string> lower_formula_wgsl(LoweringScope& scope, const FormulaNode& formula,
                                       const VariableBinding& binding);

struct TemporalLowering {
  std::string functions;
  std::string calls;
  std::uint32_t nodes = 0;
  std::uint32_t samples = 0;  // L
  std::vector<std::string> variables;
};

// The root node's array name; the lowering then holds every node function and call.
Result<std::string> lower_temporal_wgsl(TemporalLowering& lowering, const FormulaNode& formula);

// `fn evaluate_formula(state: array<f32, V>) -> vec2<f32> { ... }` for an atemporal formula, in
// bounded arithmetic.
Result<std::string> evaluate_formula_text(const FormulaNode& formula,
                                          const std::vector<std::string>& variables);
// The node functions followed by `fn evaluate_temporal(...)`.
std::string evaluate_temporal_text(const TemporalLowering& lowering, std::string_view root);

}  // namespace tolvar::gpu
