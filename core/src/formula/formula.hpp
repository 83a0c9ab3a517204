#pragma once
// The formula tree of signal temporal logic with the probabilistic operator P: immutable,
// shared trees. Copying a Formula is O(1); building `f and g` never copies subtrees.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr.hpp"
#include "formula/formula_kinds.hpp"
#include "util/result.hpp"

namespace tolvar {

// The time bound of a temporal operator; an absent upper bound means unbounded.
struct Interval {
  double lower = 0;
  std::optional<double> upper;
  friend bool operator==(const Interval&, const Interval&) = default;
};

struct Predicate {
  Expr lhs;
  Comparison op = Comparison::Greater;
  Expr rhs;
};

struct FormulaNode;
using Formula = std::shared_ptr<const FormulaNode>;

struct FormulaNode {
  FormulaKind kind = FormulaKind::Predicate;
  Predicate predicate;                // Predicate
  Interval interval;                  // Always, Eventually, Until, Since, Historically, Once
  Formula left;                       // the operand of unary variants, the left of binary ones
  Formula right;                      // the right operand of And, Or, Implies, Until, Since
  ProbabilityComparison probability_op = ProbabilityComparison::GreaterEqual;  // Probabilistic
  double threshold = 0;               // Probabilistic
  std::uint32_t depth = 1;            // formula nodes on the longest path to a predicate
  std::uint32_t tree_depth = 1;       // the same, counting the term levels below predicates

  FormulaNode() = default;
  FormulaNode(const FormulaNode&) = delete;
  FormulaNode& operator=(const FormulaNode&) = delete;
  ~FormulaNode();
};

// A node's operands, left first and null where the kind has none: the children accessor of
// tree walks.
inline std::array<const FormulaNode*, 2> formula_operands(const FormulaNode& formula) {
  return {formula.left.get(), formula.right.get()};
}

std::string_view comparison_symbol(Comparison op);
std::string_view probability_comparison_symbol(ProbabilityComparison op);
// Robustness of lhs op rhs for values l and r.
double comparison_robustness(Comparison op, double l, double r);

// Builders: plain construction, but trees deeper than limits::kMaxTreeDepth are refused.
Result<Formula> make_predicate(Expr lhs, Comparison op, Expr rhs);
Result<Formula> make_unary(FormulaKind kind, Formula operand);  // Not, Next
Result<Formula> make_binary(FormulaKind kind, Formula left, Formula right);  // And, Or, Implies
Result<Formula> make_temporal(FormulaKind kind, Interval interval, Formula operand);
Result<Formula> make_temporal_binary(FormulaKind kind, Interval interval, Formula left,
                                     Formula right);  // Until, Since
Result<Formula> make_probabilistic(ProbabilityComparison op, double threshold, Formula body);

// Checks a builder's time bound.
Result<Interval> validate_interval(double lower, std::optional<double> upper);
// Checks a builder's probability threshold: it must lie in [0, 1]. The refusal's text() is the
// message each reader of formulas reports in its own form.
Result<double> validate_threshold(double threshold);

std::vector<std::string> formula_variables(const FormulaNode& formula);
bool formula_is_temporal(const FormulaNode& formula);

}  // namespace tolvar
