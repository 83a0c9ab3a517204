/*
 * Forward-mode differentiation of a term at one sample. Each distinct node is folded into a value
 * paired with its derivative with respect to one named signal, and operands' pairs are combined by
 * the usual rules for each operator and function. Values come from apply_binary and
 * apply_unary_function, as in plain evaluation. Any case that plain evaluation rejects falls back
 * on evaluate_expr for its error.
 */
#include "synthesis/autodiff/term_derivative.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "util/tree_walk.hpp"

namespace tolvar {

namespace {

// A term's value with its derivative, computed together so that each node is evaluated once.
struct Dual {
  double value = 0, derivative = 0;
};

double binary_derivative(BinaryOp op, Dual l, Dual r) {
  switch (op) {
    case BinaryOp::Add:
      return l.derivative + r.derivative;
    case BinaryOp::Sub:
      return l.derivative - r.derivative;
    case BinaryOp::Mul:
      return l.value * r.derivative + r.value * l.derivative;
    case BinaryOp::Div:
      // Quotient rule; a zero divisor never reaches here, because the fold stops at it first.
      return (l.derivative * r.value - l.value * r.derivative) / (r.value * r.value);
    case BinaryOp::Mod:
      // The truncated quotient counts as a constant, so only the divisor's derivative is scaled by
      // it: for 7 mod 2 this gives l' - 3r'.
      return l.derivative - std::trunc(l.value / r.value) * r.derivative;
    case BinaryOp::Pow:
      // A constant exponent uses the power rule without any log, so x^2 at x = -3 gives -6 * x'.
      if (r.derivative == 0) return l.derivative * (std::pow(l.value, r.value - 1) * r.value);
      return std::pow(l.value, r.value) *
             (l.derivative * r.value / l.value + std::log(l.value) * r.derivative);
  }
  return 0;
}

double unary_derivative(Function function, Dual x) {
  const double v = x.value, dx = x.derivative;
  switch (function) {
    case Function::Abs:
      return sign_derivative(v) * dx;
    case Function::Sqrt:
      return (0.5 / std::sqrt(v)) * dx;
    case Function::Exp:
      return std::exp(v) * dx;
    case Function::Ln:
      return (1 / v) * dx;
    case Function::Log:
      return (1 / (v * 2.302585092994046)) * dx;
    case Function::Sin:
      return std::cos(v) * dx;
    case Function::Cos:
      return (-std::sin(v)) * dx;
    case Function::Tan:
      return (1 / (std::cos(v) * std::cos(v))) * dx;
    case Function::Floor:
    case Function::Ceil:
      // Multiplying instead of returning 0 turns a NaN or infinite dx into NaN rather than 0.
      return dx * 0;
    case Function::Min:
    case Function::Max:
    case Function::Pow:  // not a term's
      break;             // two arguments: see below
  }
  return 0;
}

// min and max follow the argument they select; a NaN comparison selects the second.
Dual selected(Function function, Dual a, Dual b) {
  if (function == Function::Min)
    return {nan_ignoring_min(a.value, b.value), b.value >= a.value ? a.derivative : b.derivative};
  return {nan_ignoring_max(a.value, b.value), a.value >= b.value ? a.derivative : b.derivative};
}

}  // namespace

double sign_derivative(double x) {
  // -0.0 has its sign bit set and gives -1, while +0.0 gives +1.
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(x) ? -1.0 : 1.0;
}

// The values are those of evaluate_expr, node by node (each distinct node once), and it fails
// at the same node, whose error evaluate_expr words.
Result<double> term_derivative(const ExprNode& term, std::string_view signal,
                               const SignalMap& signals, std::size_t index) {
  const Dual result = TRY(fold_distinct_post_order<Dual>(
      term, evaluated_operands,
      [&](const ExprNode& expr, std::span<OperandValue<Dual>> operands) -> Result<Dual> {
        switch (expr.kind) {
          case ExprKind::Literal:
            return Dual{expr.value, 0};
          case ExprKind::Variable: {
            auto it = signals.find(expr.name);
            // An unknown signal, or a sample past the signal's end, goes to the shared failure
            // below.
            if (it == signals.end() || index >= it->second.size()) break;
            return Dual{it->second[index], expr.name == signal ? 1.0 : 0.0};
          }
          case ExprKind::Binary: {
            const Dual l = operands[0].value, r = operands[1].value;
            if ((expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) && r.value == 0) break;
            return Dual{apply_binary(expr.op, l.value, r.value), binary_derivative(expr.op, l, r)};
          }
          case ExprKind::Call: {
            if (is_unknown_call(expr)) break;
            const int f = function_index(expr.name);
            const auto function = static_cast<Function>(f);
            const Dual x = operands[0].value;
            // Indices below kFunctionMin take one argument; the others reach selected with two.
            if (f < kFunctionMin)
              return Dual{apply_unary_function(f, x.value), unary_derivative(function, x)};
            return selected(function, x, operands[1].value);
          }
        }
        // The node is evaluated again only to take the error that evaluate_expr words for it.
        return fail(evaluate_expr(expr, signals, index).error());
      }));
  return result.derivative;
}

}  // namespace tolvar
