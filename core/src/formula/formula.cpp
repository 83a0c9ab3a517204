/*
 * Builds and inspects the shared, immutable formula trees. Each builder gets its node from
 * new_node, which refuses a tree past the depth limit before allocating, records both depth counts
 * from the operands and then moves the operands in. A node's destructor hands its children to
 * release_children in a pending list instead of letting the member destructors free them.
 * formula_variables and formula_is_temporal walk each distinct node once, in post order.
 * validate_interval and validate_threshold check values that the builders take as given.
 */
#include "formula/formula.hpp"

#include <algorithm>
#include <cmath>

#include "util/limits.hpp"
#include "util/number_text.hpp"
#include "util/tree_release.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

// A leaf returns at once. Otherwise the lambda moves each present child out of the node into the
// pending list that release_children is given, so the children are not freed by this node's member
// destructors.
FormulaNode::~FormulaNode() {
  if (!left && !right) return;
  detail::release_children(*this, [](FormulaNode& node, std::vector<Formula>& pending) {
    if (node.left) pending.push_back(std::move(node.left));
    if (node.right) pending.push_back(std::move(node.right));
  });
}

std::string_view comparison_symbol(Comparison op) { return facts_of(op).symbol; }

std::string_view probability_comparison_symbol(ProbabilityComparison op) {
  return facts_of(op).symbol;
}

// The result is positive when the comparison holds and gives its margin. With l=1 and r=3, Less
// gives 2 and Greater gives -2. Strict and non-strict forms share a value, so at l == r both Less
// and LessEqual give 0. Equal is never above 0 and reaches 0 only at l == r, and NotEqual is its
// mirror.
double comparison_robustness(Comparison op, double l, double r) {
  switch (op) {
    case Comparison::Less:
    case Comparison::LessEqual:
      return r - l;
    case Comparison::Greater:
    case Comparison::GreaterEqual:
      return l - r;
    case Comparison::Equal:
      return -std::fabs(l - r);
    case Comparison::NotEqual:
      return std::fabs(l - r);
  }
  // Reached only for a value outside the enumerators, because the switch lists every case.
  return 0;
}

namespace {

// Only tree_depth is held against the limit, and it is checked before anything is allocated. depth
// counts formula levels alone.
Result<std::shared_ptr<FormulaNode>> new_node(FormulaKind kind, std::uint32_t depth,
                                              std::uint32_t tree_depth) {
  if (tree_depth > limits::kMaxTreeDepth) return fail(tree_depth_error());
  auto node = std::make_shared<FormulaNode>();
  node->kind = kind;
  node->depth = depth;
  node->tree_depth = tree_depth;
  return node;
}

}  // namespace

Result<Formula> make_predicate(Expr lhs, Comparison op, Expr rhs) {
  // A predicate has depth 1, but its tree_depth counts the deeper term below it: terms of depth 2
  // and 4 give a tree_depth of 5.
  auto node = TRY(new_node(FormulaKind::Predicate, 1, 1 + std::max(lhs->depth, rhs->depth)));
  node->predicate = Predicate{std::move(lhs), op, std::move(rhs)};
  return Formula(std::move(node));
}

Result<Formula> make_unary(FormulaKind kind, Formula operand) {
  auto node = TRY(new_node(kind, 1 + operand->depth, 1 + operand->tree_depth));
  node->left = std::move(operand);
  return Formula(std::move(node));
}

Result<Formula> make_binary(FormulaKind kind, Formula left, Formula right) {
  auto node = TRY(new_node(kind, 1 + std::max(left->depth, right->depth),
                           1 + std::max(left->tree_depth, right->tree_depth)));
  node->left = std::move(left);
  node->right = std::move(right);
  return Formula(std::move(node));
}

Result<Formula> make_temporal(FormulaKind kind, Interval interval, Formula operand) {
  auto node = TRY(new_node(kind, 1 + operand->depth, 1 + operand->tree_depth));
  node->interval = interval;
  node->left = std::move(operand);
  return Formula(std::move(node));
}

Result<Formula> make_temporal_binary(FormulaKind kind, Interval interval, Formula left,
                                     Formula right) {
  auto node = TRY(make_binary(kind, std::move(left), std::move(right)));
  // make_binary has just built the node and this is its only reference, so writing the interval
  // through the const Formula reaches no other owner.
  const_cast<FormulaNode&>(*node).interval = interval;  // not yet shared
  return node;
}

Result<Formula> make_probabilistic(ProbabilityComparison op, double threshold, Formula body) {
  auto node = TRY(new_node(FormulaKind::Probabilistic, 1 + body->depth, 1 + body->tree_depth));
  node->probability_op = op;
  node->threshold = threshold;
  node->left = std::move(body);
  return Formula(std::move(node));
}

Result<double> validate_threshold(double threshold) {
  // The check is written as the range that passes, so a NaN fails both comparisons and is refused.
  if (threshold >= 0 && threshold <= 1) return threshold;
  return fail(EngineError::invalid_config(
      "probability threshold " + number_text(threshold) + " is outside [0, 1]", "probability"));
}

// An absent upper bound is accepted with no further check. A present one must be finite and not
// below lower, so [2, 2] passes and [3, 2] is refused. Infinity is refused on either side; an
// unbounded interval is written by leaving upper absent.
Result<Interval> validate_interval(double lower, std::optional<double> upper) {
  if (!std::isfinite(lower) || lower < 0)
    return fail(EngineError::invalid_config(
        "an interval lower bound must be finite and at least 0, found " + number_text(lower),
        "interval"));
  if (!upper) return Interval{lower, std::nullopt};
  if (!std::isfinite(*upper))
    return fail(EngineError::invalid_config(
        "an interval upper bound must be finite; leave it unbounded for inf, found " +
            number_text(*upper),
        "interval"));
  if (*upper < lower)
    return fail(EngineError::invalid_config("interval lower bound " + number_text(lower) +
                                                " is greater than upper bound " +
                                                number_text(*upper),
                                            "interval"));
  return Interval{lower, upper};
}

std::vector<std::string> formula_variables(const FormulaNode& formula) {
  std::vector<std::string> names;
  auto collect = [&](const ExprNode& e) {
    // The same name may be pushed more than once, from different variable nodes.
    if (e.kind == ExprKind::Variable) names.push_back(e.name);
  };
  DistinctPostOrder<ExprNode> terms;  // one for all predicates: they may share terms
  walk_distinct_post_order(formula, formula_operands, [&](const FormulaNode& f) {
    if (f.kind != FormulaKind::Predicate) return;
    terms.walk(*f.predicate.lhs, expr_operands, collect);
    terms.walk(*f.predicate.rhs, expr_operands, collect);
  });
  // Sorting and then unique leaves each name once, in string order: the variables x, a, x give a,
  // x.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The callback returns false at the first temporal node, which ends the walk. A false result from
// the walk therefore means a temporal node was found, and a walk that reaches the end means there
// is none.
bool formula_is_temporal(const FormulaNode& formula) {
  // The walk stops at the first temporal node.
  return !walk_distinct_post_order(formula, formula_operands,
                                   [](const FormulaNode& f) { return !is_temporal(f.kind); });
}

}  // namespace tolvar
