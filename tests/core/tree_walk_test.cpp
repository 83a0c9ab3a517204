#include "util/tree_walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "expr/expr.hpp"
#include "util/number_text.hpp"

namespace tolvar {
namespace {

std::string label(const ExprNode& e) {
  switch (e.kind) {
    case ExprKind::Literal:
      return number_text(e.value);
    case ExprKind::Variable:
    case ExprKind::Call:
      return e.name;
    case ExprKind::Binary:
      break;
  }
  return std::string(binary_op_symbol(e.op));
}

// (a + b) * min(c, 1)
Expr sample_tree() {
  Expr sum = make_binary(BinaryOp::Add, make_variable("a"), make_variable("b")).value();
  Expr least = make_call("min", {make_variable("c"), make_literal(1)}).value();
  return make_binary(BinaryOp::Mul, sum, least).value();
}

TEST(WalkPostOrder, ChildrenLeftToRightBeforeTheirParent) {
  const Expr root = sample_tree();
  std::vector<std::string> seen;
  walk_post_order(*root, expr_operands, [&](const ExprNode& e) { seen.push_back(label(e)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "+", "c", "1", "min", "*"}));

  // A node the accessor gives no children is a leaf of the walk.
  seen.clear();
  auto skip_calls = [](const ExprNode& e) {
    return e.kind == ExprKind::Call ? std::span<const Expr>{} : std::span<const Expr>{e.operands};
  };
  walk_post_order(*root, skip_calls, [&](const ExprNode& e) { seen.push_back(label(e)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "+", "min", "*"}));
}

TEST(WalkPostOrder, FirstFailureEndsTheWalkAndIsReturned) {
  const Expr root = sample_tree();
  std::vector<std::string> seen;
  auto until_c = [&](const ExprNode& e) {
    seen.push_back(label(e));
    return e.name != "c";
  };
  EXPECT_FALSE(walk_post_order(*root, expr_operands, until_c));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "+", "c"}));

  // b and c both fail; b comes first in evaluation order.
  seen.clear();
  Status status = walk_post_order(*root, expr_operands, [&](const ExprNode& e) -> Status {
    seen.push_back(label(e));
    if (e.name == "b" || e.name == "c") return fail(EngineError::unknown_variable(e.name));
    return {};
  });
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), EngineError::unknown_variable("b").message());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

  // Without a failure the root's outcome comes back.
  EXPECT_TRUE(walk_post_order(*root, expr_operands, [](const ExprNode&) { return true; }));
}

TEST(WalkTour, EveryNodeBeforeBetweenAndAfterItsChildren) {
  const Expr root = sample_tree();
  std::vector<std::string> seen;
  walk_tour(*root, expr_operands, [&](const ExprNode& e, std::size_t step) {
    seen.push_back(label(e) + std::to_string(step));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"*0", "+0", "a0", "+1", "b0", "+2", "*1", "min0", "c0",
                                            "min1", "10", "min2", "*2"}));

  // Null children are skipped: a one-operand node gets steps 0 and 1 only.
  seen.clear();
  struct Node {
    std::string name;
    std::array<const Node*, 2> children;
  };
  const Node leaf{"x", {}}, once{"not", {&leaf, nullptr}}, root_node{"and", {&once, &leaf}};
  walk_tour(
      root_node, [](const Node& n) { return n.children; },
      [&](const Node& n, std::size_t step) { seen.push_back(n.name + std::to_string(step)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"and0", "not0", "x0", "not1", "and1", "x0", "and2"}));
}

// s + (s * c) with s = a - b shared: the full walk meets s twice, the distinct walk once.
Expr shared_tree() {
  Expr s = make_binary(BinaryOp::Sub, make_variable("a"), make_variable("b")).value();
  Expr product = make_binary(BinaryOp::Mul, s, make_variable("c")).value();
  return make_binary(BinaryOp::Add, s, product).value();
}

TEST(DistinctPostOrder, EachSharedNodeOnceWhereTheFullWalkFirstMeetsIt) {
  const Expr root = shared_tree();
  std::vector<std::string> every, distinct;
  walk_post_order(*root, expr_operands, [&](const ExprNode& e) { every.push_back(label(e)); });
  EXPECT_EQ(every, (std::vector<std::string>{"a", "b", "-", "a", "b", "-", "c", "*", "+"}));
  walk_distinct_post_order(*root, expr_operands,
                           [&](const ExprNode& e) { distinct.push_back(label(e)); });
  EXPECT_EQ(distinct, (std::vector<std::string>{"a", "b", "-", "c", "*", "+"}));

  // Later walks of one instance skip what earlier ones saw, their root too.
  DistinctPostOrder<ExprNode> walks;
  distinct.clear();
  auto note = [&](const ExprNode& e) { distinct.push_back(label(e)); };
  walks.walk(*root->left(), expr_operands, note);
  walks.walk(*root, expr_operands, note);
  EXPECT_TRUE(walks.walk(*root, expr_operands, [](const ExprNode&) { return false; }));
  EXPECT_EQ(distinct, (std::vector<std::string>{"a", "b", "-", "c", "*", "+"}));
  EXPECT_EQ(walks.position(root.get()), 5u);

  // A failure ends the walk as in the full walk.
  distinct.clear();
  EXPECT_FALSE(walk_distinct_post_order(*root, expr_operands, [&](const ExprNode& e) {
    distinct.push_back(label(e));
    return e.name != "c";
  }));
  EXPECT_EQ(distinct, (std::vector<std::string>{"a", "b", "-", "c"}));
}

TEST(DistinctPostOrder, SharingSixtyLevelsDeepIsSixtyOneVisits) {
  Expr e = make_variable("x");
  for (int level = 0; level < 60; ++level) e = make_binary(BinaryOp::Add, e, e).value();
  int visits = 0;
  walk_distinct_post_order(*e, expr_operands, [&](const ExprNode&) { ++visits; });
  EXPECT_EQ(visits, 61);
  const double sum = fold_distinct_post_order<double>(
      *e, expr_operands, [](const ExprNode& node, std::span<OperandValue<double>> operands) {
        return node.kind == ExprKind::Variable ? 1.0 : operands[0].value + operands[1].value;
      });
  EXPECT_EQ(sum, 0x1p60);
}

// A value that counts how many of its kind are alive.
struct Counted {
  static inline int alive = 0, most_alive = 0;
  std::string text;
  explicit Counted(std::string t) : text(std::move(t)) { born(); }
  Counted(const Counted& other) : text(other.text) { born(); }
  Counted(Counted&& other) noexcept : text(std::move(other.text)) { born(); }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
  static void born() { most_alive = std::max(most_alive, ++alive); }
};

// The operands' texts joined under the node's label; operands read for the last time are taken.
Counted spell(const ExprNode& e, std::span<OperandValue<Counted>> operands) {
  std::string text = label(e);
  for (OperandValue<Counted>& operand : operands) {
    text += operand.last_use ? " take:" : " copy:";
    text += operand.take().text;
  }
  return Counted(text);
}

TEST(FoldDistinctPostOrder, SharedValuesServeEveryParentAndDieAfterTheLast) {
  const Expr root = shared_tree();
  const Counted folded = fold_distinct_post_order<Counted>(*root, expr_operands, spell);
  // s is copied for its first parent, *, and taken by its last, +.
  EXPECT_EQ(folded.text, "+ take:- take:a take:b take:* copy:- take:a take:b take:c");

  // A chain keeps no more than its operands and the result alive at once, however long.
  Expr chain = make_variable("x");
  for (int k = 0; k < 500; ++k)
    chain = make_binary(BinaryOp::Add, chain, make_variable("y")).value();
  Counted::most_alive = Counted::alive;
  const int before = Counted::alive;
  fold_distinct_post_order<Counted>(
      *chain, expr_operands,
      [](const ExprNode& e, std::span<OperandValue<Counted>>) { return Counted(label(e)); });
  EXPECT_LE(Counted::most_alive - before, 4);
}

TEST(FoldDistinctPostOrder, FirstFailureInEvaluationOrderEndsIt) {
  const Expr root = shared_tree();
  std::vector<std::string> seen;
  Result<int> folded = fold_distinct_post_order<int>(
      *root, expr_operands, [&](const ExprNode& e, std::span<OperandValue<int>>) -> Result<int> {
        seen.push_back(label(e));
        if (e.name == "b" || e.name == "c") return fail(EngineError::unknown_variable(e.name));
        return 0;
      });
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error().message(), EngineError::unknown_variable("b").message());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tolvar
