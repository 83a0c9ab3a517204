#pragma once
// The building blocks the formula encoder composes: a variable equal to an affine form,
// negation, the big-M minimum and maximum with one binary selector per operand, the sample
// indices of a temporal window, and the test of whether a formula can be encoded at all.
#include <span>
#include <utility>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/affine/sparse_affine.hpp"
#include "synthesis/milp/milp_problem.hpp"

namespace tolvar {

void push_equality_row(MilpProblem& problem, std::span<const std::pair<std::size_t, double>> terms,
                       double rhs);

// A new free variable r with the row r - sum w_k x_k = constant (entries in index order).
MilpOperand define_affine_variable(MilpProblem& problem, const IndexAffine& form);

// -c for a constant; for a variable x a new free variable r with the row r + x = 0.
MilpOperand negate_operand(MilpProblem& problem, const MilpOperand& operand);

// The minimum (or maximum) of the operands. Finite constants become fixed variables; an
// absorbing constant (-inf or NaN for a minimum, +inf for a maximum) is the result at once and a
// neutral one is dropped; no operand left gives the neutral constant, one its variable. Two or
// more get a free result r and, per operand x_j, a binary z_j with r on the right side of x_j
// and within big M of it unless z_j selects it, then sum z_j = 1.
MilpOperand encode_min_max(MilpProblem& problem, std::span<const MilpOperand> operands,
                           bool is_max);

// The samples j in 0 .. horizon whose time j * dt lies in [i * dt + lower, i * dt + upper]
// within the window slack, ascending; `upper` is +inf for a window without end.
std::vector<std::uint64_t> window_samples(const MilpProblem& problem, std::uint64_t i, double lower,
                                          double upper);

// Only predicates with both sides affine in the signals under not, and, or, implies, always,
// eventually, until and next. Neither the model nor the time bounds are read.
bool is_milp_encodable(const FormulaNode& formula);

}  // namespace tolvar
