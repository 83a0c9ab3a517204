#pragma once
// Arithmetic terms over the signals of a trace: immutable, shared trees.
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "expr/expr_kinds.hpp"
#include "signal/signal_map.hpp"
#include "util/result.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

struct ExprNode;
using Expr = std::shared_ptr<const ExprNode>;

struct ExprNode {
  ExprKind kind = ExprKind::Literal;
  BinaryOp op = BinaryOp::Add;  // Binary
  double value = 0;             // Literal
  std::string name;             // Call: function name; Variable: signal name
  std::vector<Expr> operands;   // Binary: left, right; Call: the arguments
  std::uint32_t depth = 1;      // nodes on the longest path down, this one included

  const Expr& left() const { return operands[0]; }
  const Expr& right() const { return operands[1]; }

  ExprNode() = default;
  ExprNode(const ExprNode&) = delete;
  ExprNode& operator=(const ExprNode&) = delete;
  ~ExprNode();
};

// A node's operands, left first: the children accessor of tree walks.
inline const std::vector<Expr>& expr_operands(const ExprNode& expr) { return expr.operands; }

constexpr std::string_view binary_op_symbol(BinaryOp op) { return facts_of(op).symbol; }

// Builders. Trees deeper than limits::kMaxTreeDepth are refused.
Expr make_literal(double value);
Expr make_variable(std::string name);
Result<Expr> make_binary(BinaryOp op, Expr left, Expr right);
Result<Expr> make_call(std::string name, std::vector<Expr> arguments);

// The error for a tree that would pass the depth limit.
EngineError tree_depth_error();

// The value of a term at one sample.
Result<double> evaluate_expr(const ExprNode& expr, const SignalMap& signals, std::size_t index);
// The same with buffers that a caller evaluating sample after sample keeps.
struct ExprScratch {
  std::vector<double> values;
  PostOrderStack<ExprNode> pending;
};
Result<double> evaluate_expr(const ExprNode& expr, const SignalMap& signals, std::size_t index,
                             ExprScratch& scratch);
// A call the function table does not know, or with the wrong number of arguments: it fails at
// every sample, whatever its arguments.
bool is_unknown_call(const ExprNode& expr);
// The operands an evaluation walk reads: none for an unknown call, whose arguments need no
// values.
inline std::span<const Expr> evaluated_operands(const ExprNode& expr) {
  if (is_unknown_call(expr)) return {};
  return expr.operands;
}
// The error of an evaluation that stops at `node`: a variable without a value there, a division
// by zero, or a call of an unknown function or with the wrong number of arguments.
[[gnu::cold]] EngineError expr_evaluation_error(const ExprNode& node);

// Appends the text of a term with the fewest parentheses that keep its shape. The walk keeps
// its pending nodes on the heap, so a term at the depth limit prints on a small stack.
void fmt_expr(std::string& out, const ExprNode& expr);
std::string expr_text(const ExprNode& expr);

// fmt_expr for many terms in a row, reusing its buffers from one term to the next.
class TermPrinter {
 public:
  void append(std::string& out, const ExprNode& expr);

 private:
  TourStack<ExprNode> pending_;
  std::vector<bool> grouped_;  // for each operator being printed, whether it opened a parenthesis
};

// The values of the functions of the term language; shared by every evaluator. The minimum and
// maximum skip a NaN on the left and keep the left value on a tie; they are inline because hot
// loops over columns and signals call them once a sample.
inline double nan_ignoring_min(double a, double b) {
  if (std::isnan(a)) return b;
  return b < a ? b : a;
}
inline double nan_ignoring_max(double a, double b) {
  if (std::isnan(a)) return b;
  return b > a ? b : a;
}
double apply_binary(BinaryOp op, double left, double right);  // Div/Mod by zero not checked

// The function table (kFunctions): the index of a function name a term may call, or -1, and its
// argument count.
int function_index(std::string_view name);
std::size_t function_arity(int index);
double apply_unary_function(int index, double x);

}  // namespace tolvar
