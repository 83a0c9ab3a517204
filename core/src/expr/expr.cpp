#include "expr/expr.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/limits.hpp"
#include "util/number_text.hpp"
#include "util/tree_release.hpp"

namespace tolvar {

namespace {

constexpr std::array<std::string_view, 12> kFunctionNames = {
    "abs", "sqrt", "exp", "ln", "log", "sin", "cos", "tan", "floor", "ceil", "min", "max"};

}  // namespace

ExprNode::~ExprNode() {
  if (operands.empty()) return;
  detail::release_children(*this, [](ExprNode& node, std::vector<Expr>& pending) {
    for (Expr& child : node.operands) pending.push_back(std::move(child));
    node.operands.clear();
  });
}

std::string_view binary_op_symbol(BinaryOp op) {
  static constexpr std::array<std::string_view, 6> symbols = {"+", "-", "*", "/", "%", "^"};
  return symbols[static_cast<std::size_t>(op)];
}

int binary_op_precedence(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
      return 1;
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
      return 2;
    case BinaryOp::Pow:
      return 3;
  }
  return 0;
}

EngineError tree_depth_error() {
  return EngineError::invalid_config(
      "the tree nests deeper than the limit of " + std::to_string(limits::kMaxTreeDepth) +
          " levels",
      "formula");
}

Expr make_literal(double value) {
  auto node = std::make_shared<ExprNode>();
  node->kind = ExprKind::Literal;
  node->value = value;
  return node;
}

Expr make_variable(std::string name) {
  auto node = std::make_shared<ExprNode>();
  node->kind = ExprKind::Variable;
  node->name = std::move(name);
  return node;
}

Result<Expr> make_binary(BinaryOp op, Expr left, Expr right) {
  std::uint32_t depth = 1 + std::max(left->depth, right->depth);
  if (depth > limits::kMaxTreeDepth) return fail(tree_depth_error());
  auto node = std::make_shared<ExprNode>();
  node->kind = ExprKind::Binary;
  node->op = op;
  node->depth = depth;
  node->operands.reserve(2);
  node->operands.push_back(std::move(left));
  node->operands.push_back(std::move(right));
  return Expr(std::move(node));
}

Result<Expr> make_call(std::string name, std::vector<Expr> arguments) {
  std::uint32_t depth = 1;
  for (const Expr& a : arguments) depth = std::max<std::uint32_t>(depth, 1 + a->depth);
  if (depth > limits::kMaxTreeDepth) return fail(tree_depth_error());
  auto node = std::make_shared<ExprNode>();
  node->kind = ExprKind::Call;
  node->name = std::move(name);
  node->operands = std::move(arguments);
  node->depth = depth;
  return Expr(std::move(node));
}

double apply_binary(BinaryOp op, double left, double right) {
  switch (op) {
    case BinaryOp::Add:
      return left + right;
    case BinaryOp::Sub:
      return left - right;
    case BinaryOp::Mul:
      return left * right;
    case BinaryOp::Div:
      return left / right;
    case BinaryOp::Mod:
      return std::fmod(left, right);
    case BinaryOp::Pow:
      return std::pow(left, right);
  }
  return 0;
}

int function_index(std::string_view name) {
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i)
    if (kFunctionNames[i] == name) return static_cast<int>(i);
  return -1;
}

std::size_t function_arity(int index) { return index >= kFunctionMin ? 2 : 1; }

double apply_unary_function(int index, double x) {
  switch (index) {
    case 0: return std::fabs(x);
    case 1: return std::sqrt(x);
    case 2: return std::exp(x);
    case 3: return std::log(x);
    case 4: return std::log10(x);
    case 5: return std::sin(x);
    case 6: return std::cos(x);
    case 7: return std::tan(x);
    case 8: return std::floor(x);
    case 9: return std::ceil(x);
  }
  return x;
}

namespace {

// The walk keeps its frames small, so a term as deep as the builders allow can be evaluated
// on a worker thread's stack: a failure only records the node where it happened (the first
// in evaluation order), and the error is built once, outside the walk.
double evaluate_node(const ExprNode& expr, const SignalMap& signals, std::size_t index,
                     const ExprNode*& failed) {
  switch (expr.kind) {
    case ExprKind::Literal:
      return expr.value;
    case ExprKind::Variable: {
      auto it = signals.find(expr.name);
      if (it == signals.end() || index >= it->second.size()) break;
      return it->second[index];
    }
    case ExprKind::Binary: {
      double left = evaluate_node(*expr.left(), signals, index, failed);
      if (failed) return 0;
      double right = evaluate_node(*expr.right(), signals, index, failed);
      if (failed) return 0;
      if ((expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) && right == 0) break;
      return apply_binary(expr.op, left, right);
    }
    case ExprKind::Call: {
      int f = function_index(expr.name);
      if (f < 0 || expr.operands.size() != function_arity(f)) break;
      double a = evaluate_node(*expr.operands[0], signals, index, failed);
      if (failed) return 0;
      if (f < kFunctionMin) return apply_unary_function(f, a);
      double b = evaluate_node(*expr.operands[1], signals, index, failed);
      if (failed) return 0;
      return f == kFunctionMin ? nan_ignoring_min(a, b) : nan_ignoring_max(a, b);
    }
  }
  failed = &expr;
  return 0;
}

// The error of the node where evaluation stopped.
[[gnu::cold, gnu::noinline]] EngineError evaluation_error(const ExprNode& node) {
  if (node.kind == ExprKind::Variable) return EngineError::unknown_variable(node.name);
  if (node.kind == ExprKind::Binary) return EngineError::division_by_zero(expr_text(node));
  int f = function_index(node.name);
  if (f < 0) return EngineError::unknown_function(node.name, node.operands.size());
  return EngineError::arity(node.name, function_arity(f), node.operands.size());
}

}  // namespace

Result<double> evaluate_expr(const ExprNode& expr, const SignalMap& signals, std::size_t index) {
  const ExprNode* failed = nullptr;
  double value = evaluate_node(expr, signals, index, failed);
  if (failed) return fail(evaluation_error(*failed));
  return value;
}

void fmt_expr(std::string& out, const ExprNode& expr, int min_prec) {
  switch (expr.kind) {
    case ExprKind::Literal:
      append_number_text(out, expr.value);
      return;
    case ExprKind::Variable:
      out += expr.name;
      return;
    case ExprKind::Call:
      out += expr.name;
      out += '(';
      for (std::size_t i = 0; i < expr.operands.size(); ++i) {
        if (i) out += ", ";
        fmt_expr(out, *expr.operands[i], 0);
      }
      out += ')';
      return;
    case ExprKind::Binary: {
      int p = binary_op_precedence(expr.op);
      bool pow = expr.op == BinaryOp::Pow;
      bool parens = min_prec > p;
      if (parens) out += '(';
      fmt_expr(out, *expr.left(), pow ? 4 : p);
      out += ' ';
      out += binary_op_symbol(expr.op);
      out += ' ';
      fmt_expr(out, *expr.right(), pow ? 3 : p + 1);
      if (parens) out += ')';
      return;
    }
  }
}

std::string expr_text(const ExprNode& expr) {
  std::string out;
  fmt_expr(out, expr, 0);
  return out;
}

}  // namespace tolvar
