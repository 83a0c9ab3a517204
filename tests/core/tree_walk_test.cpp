#include "util/tree_walk.hpp"

#include <gtest/gtest.h>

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
  EXPECT_EQ(seen, (std::vector<std::string>{"*0", "+0", "a0", "+1", "b0", "+2", "*1", "min0",
                                            "c0", "min1", "10", "min2", "*2"}));

  // Null children are skipped: a one-operand node gets steps 0 and 1 only.
  seen.clear();
  struct Node {
    std::string name;
    std::array<const Node*, 2> children;
  };
  const Node leaf{"x", {}}, once{"not", {&leaf, nullptr}}, root_node{"and", {&once, &leaf}};
  walk_tour(root_node, [](const Node& n) { return n.children; },
            [&](const Node& n, std::size_t step) { seen.push_back(n.name + std::to_string(step)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"and0", "not0", "x0", "not1", "and1", "x0", "and2"}));
}

}  // namespace
}  // namespace tolvar
