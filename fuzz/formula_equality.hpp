#pragma once
// Structural equality of formula trees for the round-trip harnesses. It keeps its pending pairs
// on explicit stacks: a fuzzed chain of `and` can be thousands of nodes deep.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "formula/formula.hpp"

namespace tolvar::fuzz {

// Doubles are the same when their bits are (so -0 differs from 0), or both are NaN.
inline bool same_number(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

inline bool same_interval(const Interval& a, const Interval& b) {
  if (!same_number(a.lower, b.lower) || a.upper.has_value() != b.upper.has_value()) return false;
  return !a.upper || same_number(*a.upper, *b.upper);
}

inline bool same_term(const ExprNode& a, const ExprNode& b) {
  std::vector<std::pair<const ExprNode*, const ExprNode*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind != y->kind || x->op != y->op || x->name != y->name ||
        !same_number(x->value, y->value) || x->operands.size() != y->operands.size())
      return false;
    for (std::size_t i = 0; i < x->operands.size(); ++i)
      pending.emplace_back(x->operands[i].get(), y->operands[i].get());
  }
  return true;
}

// Compares only the fields each kind uses; the others keep their defaults and are not part of
// a formula's meaning.
inline bool same_formula(const FormulaNode& a, const FormulaNode& b) {
  std::vector<std::pair<const FormulaNode*, const FormulaNode*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind != y->kind) return false;
    if (x->kind == FormulaKind::Predicate) {
      if (x->predicate.op != y->predicate.op || !same_term(*x->predicate.lhs, *y->predicate.lhs) ||
          !same_term(*x->predicate.rhs, *y->predicate.rhs))
        return false;
      continue;
    }
    if (x->kind == FormulaKind::Probabilistic &&
        (x->probability_op != y->probability_op || !same_number(x->threshold, y->threshold)))
      return false;
    if (is_bounded_kind(x->kind) && !same_interval(x->interval, y->interval)) return false;
    if (!x->left != !y->left || !x->right != !y->right) return false;
    if (x->left) pending.emplace_back(x->left.get(), y->left.get());
    if (x->right) pending.emplace_back(x->right.get(), y->right.get());
  }
  return true;
}

}  // namespace tolvar::fuzz
