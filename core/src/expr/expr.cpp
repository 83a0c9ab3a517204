/*
 * Builds, evaluates and prints the shared term trees. Each builder derives a node's depth from its
 * operands and refuses the node before allocating it when the limit would be passed. Evaluation
 * walks the tree in post-order over an explicit value stack kept in scratch buffers: leaves push a
 * value, binary nodes and two-argument calls pop one and overwrite the top, and one-argument calls
 * overwrite the top in place. The first node that fails is only recorded, and its error is built
 * after the walk. Printing tours each node before, between and after its operands, carrying a
 * precedence context that decides parentheses.
 */
#include "expr/expr.hpp"

#include <algorithm>
#include <cmath>

#include "util/engine_error_rows.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"
#include "util/tree_release.hpp"

namespace tolvar {

ExprNode::~ExprNode() {
  // A leaf has no children to hand on.
  if (operands.empty()) return;
  detail::release_children(*this, [](ExprNode& node, std::vector<Expr>& pending) {
    // Moving the children out and clearing the operands leaves this node owning none of them when
    // it is freed; release_children takes the pending list from there.
    for (Expr& child : node.operands) pending.push_back(std::move(child));
    node.operands.clear();
  });
}

EngineError tree_depth_error() {
  return EngineError::invalid_config("the tree nests deeper than the limit of " +
                                         std::to_string(limits::kMaxTreeDepth) + " levels",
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
  // Left depth 3 and right depth 1 give 4; the check comes before allocation, so a refused build
  // allocates nothing.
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
  // A call without arguments keeps depth 1; arguments of depth 2 and 5 give 6.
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
  // Reached only for an op value outside the enumerators.
  return 0;
}

int function_index(std::string_view name) {
  for (const FunctionFacts& function : kFunctions)
    if (function.name == name && function.term_calls) return static_cast<int>(function.function);
  return -1;
}

// The index must come from a successful function_index; -1 is not checked here.
std::size_t function_arity(int index) { return kFunctions[index].arity; }

double apply_unary_function(int index, double x) {
  switch (static_cast<Function>(index)) {
    case Function::Abs:
      return std::fabs(x);
    case Function::Sqrt:
      return std::sqrt(x);
    case Function::Exp:
      return std::exp(x);
    case Function::Ln:
      return std::log(x);
    case Function::Log:
      return std::log10(x);
    case Function::Sin:
      return std::sin(x);
    case Function::Cos:
      return std::cos(x);
    case Function::Tan:
      return std::tan(x);
    case Function::Floor:
      return std::floor(x);
    case Function::Ceil:
      return std::ceil(x);
    case Function::Min:
    case Function::Max:
      break;  // two arguments: the callers take nan_ignoring_min and nan_ignoring_max
    case Function::Pow:
      break;  // not a term's
  }
  // Min, Max and Pow fall through and return x unchanged.
  return x;
}

bool is_unknown_call(const ExprNode& expr) {
  if (expr.kind != ExprKind::Call) return false;
  const int f = function_index(expr.name);
  // For example, a one-argument function called with two arguments counts as unknown, just like an
  // unlisted name.
  return f < 0 || expr.operands.size() != function_arity(f);
}

namespace {

// The unknown-function message ends with the functions a term calls. Its text lives with the
// other messages, a layer below the function rows, so the two are tied here.
constexpr bool message_lists_term_functions() {
  // Evaluated at compile time: after the lead, the message must name every term-callable function
  // in table order, separated by ", ", with nothing after the last.
  constexpr std::string_view kLead = "supported functions are ";
  std::string_view text = error_row(ErrorKind::UnknownFunction).text;
  const std::size_t lead = text.find(kLead);
  if (lead == std::string_view::npos) return false;
  text.remove_prefix(lead + kLead.size());
  std::string_view separator;
  for (const FunctionFacts& facts : kFunctions) {
    if (!facts.term_calls) continue;
    if (!text.starts_with(separator)) return false;
    text.remove_prefix(separator.size());
    if (!text.starts_with(facts.name)) return false;
    text.remove_prefix(facts.name.size());
    separator = ", ";
  }
  return text.empty();
}
// The build fails if the message and the function rows drift apart.
static_assert(message_lists_term_functions());

}  // namespace

EngineError expr_evaluation_error(const ExprNode& node) {
  switch (node.kind) {
    case ExprKind::Variable:
      return EngineError::unknown_variable(node.name);
    case ExprKind::Binary:
      // The only way a binary node fails is a zero divisor for Div or Mod, so the message quotes
      // that node's text.
      return EngineError::division_by_zero(expr_text(node));
    case ExprKind::Call:
    case ExprKind::Literal:  // never fails
      break;
  }
  // Only calls get here; a name outside the table is an unknown function, otherwise the argument
  // count is wrong.
  int f = function_index(node.name);
  if (f < 0) return EngineError::unknown_function(node.name, node.operands.size());
  return EngineError::arity(node.name, function_arity(f), node.operands.size());
}

// Operands before the node, so the first failure in evaluation order stops the walk; it only
// records the node where it happened, and the error is built once, outside the walk. A call the
// table refuses fails before its arguments are read.
Result<double> evaluate_expr(const ExprNode& root, const SignalMap& signals, std::size_t index,
                             ExprScratch& scratch) {
  std::vector<double>& values = scratch.values;
  // Cleared so that values left by an earlier evaluation with the same scratch do not sit under
  // this one's.
  values.clear();
  const ExprNode* failed = nullptr;
  walk_post_order(
      root, evaluated_operands,
      [&](const ExprNode& expr) {
        switch (expr.kind) {
          case ExprKind::Literal:
            values.push_back(expr.value);
            return true;
          case ExprKind::Variable: {
            auto it = signals.find(expr.name);
            // A missing signal, or an index past that signal's samples, fails the walk.
            if (it == signals.end() || index >= it->second.size()) break;
            values.push_back(it->second[index]);
            return true;
          }
          case ExprKind::Binary: {
            // In post-order both operands are already pushed, with the right one on top.
            const double right = values.back();
            values.pop_back();
            // Only an exact zero divisor fails; Pow and the other operators give infinities or NaN
            // without failing.
            if ((expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) && right == 0) break;
            values.back() = apply_binary(expr.op, values.back(), right);
            return true;
          }
          case ExprKind::Call: {
            if (is_unknown_call(expr)) break;
            const int f = function_index(expr.name);
            // Indices below kFunctionMin are the one-argument functions; the arity check above
            // guarantees exactly one value for them.
            if (f < kFunctionMin) {
              values.back() = apply_unary_function(f, values.back());
              return true;
            }
            const double b = values.back();
            values.pop_back();
            const double a = values.back();
            // Min and Max skip a NaN on the left, so min(NaN, 3) is 3.
            values.back() = f == kFunctionMin ? nan_ignoring_min(a, b) : nan_ignoring_max(a, b);
            return true;
          }
        }
        failed = &expr;
        return false;
      },
      scratch.pending);
  if (failed) return fail(expr_evaluation_error(*failed));
  // Every operand value has been consumed, so the top of the stack is the root's value.
  return values.back();
}

Result<double> evaluate_expr(const ExprNode& expr, const SignalMap& signals, std::size_t index) {
  ExprScratch scratch;
  return evaluate_expr(expr, signals, index, scratch);
}

void TermPrinter::append(std::string& out, const ExprNode& root) {
  int context = 0;  // the precedence (0 to 4) the next node to print stands in
  auto& grouped = grouped_;
  auto print = [&](const ExprNode& expr, std::size_t step) {
    switch (expr.kind) {
      case ExprKind::Literal:
        append_number_text(out, expr.value);
        return;
      case ExprKind::Variable:
        out += expr.name;
        return;
      case ExprKind::Call:
        if (step == 0) {
          out += expr.name;
          out += '(';
        } else if (step < expr.operands.size()) {
          out += ", ";
        }
        if (step == expr.operands.size()) out += ')';
        // Each argument starts in context 0, so an argument never gets parentheses of its own.
        context = 0;
        return;
      case ExprKind::Binary: {
        // A power groups to the right, so its left operand needs parentheses even for a power.
        const int precedence = facts_of(expr.op).precedence;
        const bool power = expr.op == BinaryOp::Pow;
        if (step == 0) {
          // An operand is wrapped when it binds more loosely than its context requires: a * (b +
          // c) needs parentheses because * sets the left context to its own precedence, which is
          // higher than that of +.
          grouped.push_back(context > precedence);
          if (grouped.back()) out += '(';
          context = power ? 4 : precedence;
        } else if (step == 1) {
          out += ' ';
          out += binary_op_symbol(expr.op);
          out += ' ';
          // The right side demands one level more, so a - (b - c) keeps its parentheses, while (a
          // - b) - c prints as a - b - c.
          context = power ? 3 : precedence + 1;
        } else {
          if (grouped.back()) out += ')';
          grouped.pop_back();
        }
        return;
      }
    }
  };
  // A leaf prints directly, without the tour and without touching the buffers.
  if (root.operands.empty()) return print(root, 0);  // most sides of a comparison
  grouped.reserve(64);
  walk_tour(root, expr_operands, print, pending_);
}

// A fresh printer each time; callers printing many terms keep one TermPrinter to reuse its
// buffers.
void fmt_expr(std::string& out, const ExprNode& expr) { TermPrinter().append(out, expr); }

std::string expr_text(const ExprNode& expr) {
  std::string out;
  fmt_expr(out, expr);
  return out;
}

}  // namespace tolvar
