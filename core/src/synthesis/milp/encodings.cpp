/*
 * Builds the pieces of the mixed-integer encoding: free variables tied to affine forms by equality
 * rows, negation, and a big-M selection of the minimum or maximum of several operands with one
 * binary selector per operand. It also takes temporal windows on the problem's grid and decides
 * whether a formula can be encoded at all. The min/max encoding reads problem.big_m, so that value
 * must be set before it is called.
 */
#include "synthesis/milp/encodings.hpp"

#include <cmath>
#include <limits>

#include "synthesis/grid_window.hpp"
#include "synthesis/milp/affine_terms.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::size_t add_free_variable(MilpProblem& problem) { return problem.add_variable(-kInf, kInf); }

}  // namespace

void push_equality_row(MilpProblem& problem, std::span<const std::pair<std::size_t, double>> terms,
                       double rhs) {
  problem.rows.push_back({{terms.begin(), terms.end()}, rhs, RowSense::Equal});
}

MilpOperand define_affine_variable(MilpProblem& problem, const IndexAffine& form) {
  const std::size_t r = add_free_variable(problem);
  // The row reads r - sum of w x = constant, that is r = form; e.g. the form 2 x + 3 gives r - 2 x
  // = 3.
  MilpRow row{{}, form.constant, RowSense::Equal};
  row.terms.reserve(form.terms.size() + 1);
  row.terms.emplace_back(r, 1.0);
  for (const auto& [variable, w] : form.terms) row.terms.emplace_back(variable, -w);
  problem.rows.push_back(std::move(row));
  return MilpOperand::of_variable(r);
}

MilpOperand negate_operand(MilpProblem& problem, const MilpOperand& operand) {
  if (operand.is_constant) return MilpOperand::of_constant(-operand.constant);
  const std::size_t r = add_free_variable(problem);
  const std::pair<std::size_t, double> terms[] = {{r, 1.0}, {operand.variable, 1.0}};
  // The row r + operand = 0 makes r hold the operand's negative.
  push_equality_row(problem, terms, 0.0);
  return MilpOperand::of_variable(r);
}

MilpOperand encode_min_max(MilpProblem& problem, std::span<const MilpOperand> operands,
                           bool is_max) {
  const double neutral = is_max ? -kInf : kInf;
  std::vector<std::size_t> chosen;
  chosen.reserve(operands.size());
  for (const MilpOperand& operand : operands) {
    if (!operand.is_constant) {
      chosen.push_back(operand.variable);
      continue;
    }
    const double c = operand.constant;
    // A finite constant becomes a variable fixed at c so that it takes part in the selection like
    // the others.
    if (std::isfinite(c)) {
      chosen.push_back(problem.add_variable(c, c));
    } else if (is_max) {
      if (c == kInf) return MilpOperand::of_constant(c);  // -inf and NaN never win a maximum
    } else if (c != kInf) {
      return MilpOperand::of_constant(c);  // -inf, or a NaN, decides a minimum
    }
  }
  // When no operand is left, because none was given or only non-deciding infinities were, the
  // result is the identity: -inf for a maximum, +inf for a minimum.
  if (chosen.empty()) return MilpOperand::of_constant(neutral);
  if (chosen.size() == 1) return MilpOperand::of_variable(chosen[0]);

  const double m = problem.big_m;
  const std::size_t r = add_free_variable(problem);
  MilpRow sum_to_one{{}, 1.0, RowSense::Equal};
  sum_to_one.terms.reserve(chosen.size());
  for (const std::size_t x : chosen) {
    const std::size_t z = problem.add_variable(0.0, 1.0);
    problem.binaries.push_back(z);
    // r on the right side of every operand; equal to the one its selector picks.
    if (is_max) {
      // For a maximum r >= x always, and r <= x + M(1 - z), so the selected operand (z = 1) pins r
      // to its value, while an unselected one only needs r <= x + M, which holds when M exceeds
      // the spread of the operands.
      problem.rows.push_back({{{r, 1.0}, {x, -1.0}}, 0.0, RowSense::GreaterEqual});
      problem.rows.push_back({{{r, 1.0}, {x, -1.0}, {z, m}}, m, RowSense::LessEqual});
    } else {
      problem.rows.push_back({{{r, 1.0}, {x, -1.0}}, 0.0, RowSense::LessEqual});
      // The mirror rows for a minimum are r <= x and r >= x - M(1 - z).
      problem.rows.push_back({{{r, 1.0}, {x, -1.0}, {z, -m}}, -m, RowSense::GreaterEqual});
    }
    sum_to_one.terms.emplace_back(z, 1.0);
  }
  // The selectors sum to 1, so exactly one operand is picked.
  problem.rows.push_back(std::move(sum_to_one));
  return MilpOperand::of_variable(r);
}

std::vector<std::uint64_t> window_samples(const MilpProblem& problem, std::uint64_t i, double lower,
                                          double upper) {
  return grid_window_samples(problem.dt, problem.horizon, i, lower, upper);
}

bool is_milp_encodable(const FormulaNode& formula) {
  return walk_distinct_post_order(formula, formula_operands, [](const FormulaNode& node) {
    switch (node.kind) {
      // A predicate qualifies when both sides are affine over signal names; whether those names
      // are states is checked only when the predicate is encoded.
      case FormulaKind::Predicate:
        return named_affine_of_term(*node.predicate.lhs).has_value() &&
               named_affine_of_term(*node.predicate.rhs).has_value();
      case FormulaKind::Not:
      case FormulaKind::And:
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Always:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Next:
        return true;  // its operands, walked first, decided
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        // Past operators and the probabilistic operator have no encoding here and are refused.
        return false;
    }
    return false;
  });
}

}  // namespace tolvar
