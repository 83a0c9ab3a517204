#pragma once
// Shared helpers for the formula language tests: structural equality of trees and parsing
// that must succeed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "formula/formula.hpp"
#include "formula/parser.hpp"
#include "formula/printer.hpp"

namespace tolvar::testing {

// Doubles are the same when their bits are (so -0 differs from 0), or both are NaN.
inline bool same_number(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (a != a && b != b);
}

inline bool same_expr(const ExprNode& a, const ExprNode& b) {
  if (a.kind != b.kind || a.op != b.op || a.name != b.name || !same_number(a.value, b.value) ||
      a.operands.size() != b.operands.size())
    return false;
  for (std::size_t i = 0; i < a.operands.size(); ++i)
    if (!same_expr(*a.operands[i], *b.operands[i])) return false;
  return true;
}

inline bool same_formula(const FormulaNode& a, const FormulaNode& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FormulaKind::Predicate:
      return a.predicate.op == b.predicate.op && same_expr(*a.predicate.lhs, *b.predicate.lhs) &&
             same_expr(*a.predicate.rhs, *b.predicate.rhs);
    case FormulaKind::Probabilistic:
      if (a.probability_op != b.probability_op || !same_number(a.threshold, b.threshold))
        return false;
      break;
    case FormulaKind::Not:
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
    case FormulaKind::Always:
    case FormulaKind::Eventually:
    case FormulaKind::Until:
    case FormulaKind::Next:
    case FormulaKind::Since:
    case FormulaKind::Historically:
    case FormulaKind::Once:
      if (is_bounded_kind(a.kind) &&
          (!same_number(a.interval.lower, b.interval.lower) ||
           a.interval.upper.has_value() != b.interval.upper.has_value() ||
           (a.interval.upper && !same_number(*a.interval.upper, *b.interval.upper))))
        return false;
  }
  if (!same_formula(*a.left, *b.left)) return false;
  return !is_binary_kind(a.kind) || same_formula(*a.right, *b.right);
}

// Parses text that must parse; the failure message is shown when it does not.
inline Formula must_parse(std::string_view text) {
  auto parsed = parse_formula(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message();
  return parsed ? *parsed : Formula();
}

}  // namespace tolvar::testing
