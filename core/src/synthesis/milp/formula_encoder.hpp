#pragma once
// Encodes a formula at a sample index into the program: the operand it returns equals the
// formula's discrete robustness there for every feasible assignment. Occurrences are never
// shared: a subformula needed twice at one sample (an until's left operand, a window inside a
// window) gets fresh variables and rows each time, so the program's variables come in the
// order the formula's text reads.
#include <cstdint>

#include "formula/formula.hpp"
#include "synthesis/milp/milp_problem.hpp"
#include "util/result.hpp"

namespace tolvar {

// Walks the formula over an explicit stack, so any tree the builders accept encodes on a small
// thread stack. Past operators and P are refused (Unsupported); the first refusal in the order
// of encoding ends the call, leaving what was added in the problem.
Result<MilpOperand> encode_formula_milp(MilpProblem& problem, const FormulaNode& formula,
                                        std::uint64_t step);

}  // namespace tolvar
