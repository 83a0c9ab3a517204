#pragma once
// A generated formula for the benchmarks of the formula JSON reader and writer.
#include <string>
#include <vector>

#include "formula/formula_json.hpp"

namespace tolvar {

// A balanced conjunction of predicates over calls, arithmetic and bounded operators, whose
// JSON text is at least `bytes` long; balancing keeps the nesting far below the limit.
inline Formula wide_formula(std::size_t bytes) {
  std::vector<Formula> leaves;
  std::size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    Expr lhs = *make_binary(BinaryOp::Add, make_variable("signal_" + std::to_string(i % 40)),
                            *make_call("max", {make_variable("other"), make_literal(i * 0.25)}));
    Formula leaf = *make_predicate(lhs, Comparison::GreaterEqual, make_literal(17.125 + i));
    leaf = *make_temporal(FormulaKind::Eventually, Interval{0.5, 2.0 + i % 7}, leaf);
    std::string text;
    (void)write_formula_json(*leaf, text);
    written += text.size() + 12;
    leaves.push_back(std::move(leaf));
  }
  while (leaves.size() > 1) {
    std::vector<Formula> next;
    for (std::size_t i = 0; i + 1 < leaves.size(); i += 2)
      next.push_back(*make_binary(FormulaKind::And, leaves[i], leaves[i + 1]));
    if (leaves.size() % 2) next.push_back(leaves.back());
    leaves = std::move(next);
  }
  return leaves.front();
}

}  // namespace tolvar
