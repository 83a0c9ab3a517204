/*
 * Builds and prints the expression trees of a stochastic model. Leaves are made directly. Every
 * inner node goes through inner, which carries depth and a saturating node count up from its
 * operands and refuses a tree nested past limits::kMaxTreeDepth or too large for the memory
 * budget. Operands are shared pointers, so a subtree used twice counts twice in the size. The
 * destructor moves a node's children into a pending list through release_children instead of
 * letting them be destroyed inside it. sim_expr_text prints a tree through walk_tour, one callback
 * per visit of a node.
 */
#include "stochastic/sim_expr.hpp"

#include <algorithm>

#include "util/limits.hpp"
#include "util/memory_budget.hpp"
#include "util/number_text.hpp"
#include "util/quoted_text.hpp"
#include "util/saturating.hpp"
#include "util/tree_release.hpp"
#include "util/tree_walk.hpp"
#include "util/unicode_props.hpp"

namespace tolvar {

namespace {

// Leaves take no operands and are not checked against the depth or memory limits.
SimExpr leaf(SimExprKind kind, std::uint64_t index, double value) {
  auto node = std::make_shared<SimExprNode>();
  node->kind = kind;
  node->index = index;
  node->value = value;
  return node;
}

EngineError sim_depth_error() {
  return EngineError::invalid_config("the expression nests deeper than the limit of " +
                                         std::to_string(limits::kMaxTreeDepth) + " levels",
                                     "sim model");
}

Result<SimExpr> inner(SimExprKind kind, std::string name, std::vector<SimExpr> operands) {
  // A node with no operands, such as a call without arguments, gets depth 1 and size 1.
  std::uint32_t below = 0;
  std::uint64_t size = 1;
  for (const SimExpr& operand : operands) {
    below = std::max(below, operand->depth);
    // Saturating, because reusing one operand twice at each level doubles the counted size at
    // every level.
    size = saturating_add(size, operand->size);
  }
  // Depth is checked before memory, so a tree that is too deep reports the depth error.
  if (below + 1 > limits::kMaxTreeDepth) return fail(sim_depth_error());
  // The size counts each shared use again, so this asks for more than the shared nodes occupy.
  require_memory(saturating_mul(size, sizeof(SimExprNode)),
                 "a stochastic expression of {} terms, counted once per use", size);
  auto node = std::make_shared<SimExprNode>();
  node->kind = kind;
  node->name = std::move(name);
  node->operands = std::move(operands);
  node->depth = below + 1;
  node->size = size;
  return SimExpr(std::move(node));
}

const char* kind_name(SimExprKind kind) {
  switch (kind) {
    case SimExprKind::Prev:
      return "Prev";
    case SimExprKind::Time:
      return "Time";
    case SimExprKind::Const:
      return "Const";
    case SimExprKind::Add:
      return "Add";
    case SimExprKind::Sub:
      return "Sub";
    case SimExprKind::Mul:
      return "Mul";
    case SimExprKind::Div:
      return "Div";
    case SimExprKind::Call:
      return "Call";
    case SimExprKind::Noise:
      return "Noise";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

}  // namespace

SimExprNode::~SimExprNode() {
  // A leaf has no children to hand over.
  if (operands.empty()) return;
  detail::release_children(*this, [](SimExprNode& node, std::vector<SimExpr>& pending) {
    for (SimExpr& child : node.operands) pending.push_back(std::move(child));
    node.operands.clear();
  });
}

SimExpr make_sim_prev(std::uint64_t index) { return leaf(SimExprKind::Prev, index, 0); }
SimExpr make_sim_time() { return leaf(SimExprKind::Time, 0, 0); }
SimExpr make_sim_const(double value) { return leaf(SimExprKind::Const, 0, value); }
SimExpr make_sim_noise(std::uint64_t index) { return leaf(SimExprKind::Noise, index, 0); }

Result<SimExpr> make_sim_arithmetic(SimExprKind kind, SimExpr left, SimExpr right) {
  std::vector<SimExpr> operands;
  operands.reserve(2);
  operands.push_back(std::move(left));
  operands.push_back(std::move(right));
  return inner(kind, {}, std::move(operands));
}

Result<SimExpr> make_sim_call(std::string name, std::vector<SimExpr> arguments) {
  return inner(SimExprKind::Call, std::move(name), std::move(arguments));
}

std::string sim_expr_text(const SimExprNode& expr) {
  std::string out;
  walk_tour(expr, sim_operands, [&out](const SimExprNode& node, std::size_t step) {
    const std::size_t count = node.operands.size();
    // Step 0 is the visit before any operand, a step between 1 and count - 1 falls between two
    // operands, and step count comes after the last. Add(Prev(0), Time) prints "Add(", "Prev(0)",
    // ", ", "Time", ")".
    if (step == 0) {
      out += kind_name(node.kind);
      switch (node.kind) {
        case SimExprKind::Time:
          return;
        case SimExprKind::Prev:
        case SimExprKind::Noise:
          out += '(';
          out += std::to_string(node.index);
          out += ')';
          return;
        case SimExprKind::Const:
          out += '(';
          append_structure_number_text(out, node.value);
          out += ')';
          return;
        case SimExprKind::Call:
          out += '(';
          // The name is quoted, with is_unicode_printable deciding which characters appear as they
          // are.
          append_quoted_text(out, node.name, is_unicode_printable);
          out += ", [";
          // A call without arguments closes here, since it has no operand to close after.
          if (count == 0) out += "])";
          return;
        case SimExprKind::Add:
        case SimExprKind::Sub:
        case SimExprKind::Mul:
        case SimExprKind::Div:
          out += '(';
          return;
      }
    }
    if (step < count) {
      out += ", ";
    } else {
      // A call closes its argument list as well as its parenthesis.
      out += node.kind == SimExprKind::Call ? "])" : ")";
    }
  });
  return out;
}

}  // namespace tolvar
