#pragma once
// The shape of formulas that adaptive splitting can score: safety formulas, whose robustness
// can only fall as a trajectory grows, so that a violated prefix settles the run.
#include <optional>
#include <string_view>

#include "formula/formula.hpp"

namespace tolvar {

// Built from predicates with not, and, or and implies only.
bool is_atemporal(const FormulaNode& formula);

// The keyword of the first operator, from the top and left before right, that breaks the safety
// shape: eventually, until, next and P always; not over a temporal operand; implies with a
// temporal antecedent. Nothing when the formula is safety shaped.
std::optional<std::string_view> find_unsafe_operator(const FormulaNode& formula);

// The body of an unbounded `always` from 0 over an atemporal formula, which splitting scores
// state by state; null for any other formula, which it scores over the trajectory's prefix.
const FormulaNode* per_state_body(const FormulaNode& formula);

}  // namespace tolvar
