#include "synthesis/autodiff/term_derivative.hpp"

#include <cmath>
#include <limits>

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
      return (l.derivative * r.value - l.value * r.derivative) / (r.value * r.value);
    case BinaryOp::Mod:
      return l.derivative - std::trunc(l.value / r.value) * r.derivative;
    case BinaryOp::Pow:
      if (r.derivative == 0) return l.derivative * (std::pow(l.value, r.value - 1) * r.value);
      return std::pow(l.value, r.value) *
             (l.derivative * r.value / l.value + std::log(l.value) * r.derivative);
  }
  return 0;
}

// The one-argument functions in the order of the function table (abs first, ceil last).
double unary_derivative(int function, Dual x) {
  const double v = x.value, dx = x.derivative;
  switch (function) {
    case 0:
      return sign_derivative(v) * dx;
    case 1:
      return (0.5 / std::sqrt(v)) * dx;
    case 2:
      return std::exp(v) * dx;
    case 3:
      return (1 / v) * dx;
    case 4:
      return (1 / (v * 2.302585092994046)) * dx;
    case 5:
      return std::cos(v) * dx;
    case 6:
      return (-std::sin(v)) * dx;
    case 7:
      return (1 / (std::cos(v) * std::cos(v))) * dx;
    default:
      return dx * 0;  // floor, ceil
  }
}

// Like evaluate_expr, a failure only records the node where it happened, and frames stay small
// enough for the deepest term the builders accept.
Dual derive(const ExprNode& term, std::string_view signal, const SignalMap& signals,
            std::size_t index, const ExprNode*& failed) {
  switch (term.kind) {
    case ExprKind::Literal:
      return {term.value, 0};
    case ExprKind::Variable: {
      auto it = signals.find(term.name);
      if (it == signals.end() || index >= it->second.size()) break;
      return {it->second[index], term.name == signal ? 1.0 : 0.0};
    }
    case ExprKind::Binary: {
      const Dual l = derive(*term.left(), signal, signals, index, failed);
      if (failed) return {};
      const Dual r = derive(*term.right(), signal, signals, index, failed);
      if (failed) return {};
      if ((term.op == BinaryOp::Div || term.op == BinaryOp::Mod) && r.value == 0) break;
      return {apply_binary(term.op, l.value, r.value), binary_derivative(term.op, l, r)};
    }
    case ExprKind::Call: {
      const int f = function_index(term.name);
      if (f < 0 || term.operands.size() != function_arity(f)) break;
      const Dual x = derive(*term.operands[0], signal, signals, index, failed);
      if (failed) return {};
      if (f < kFunctionMin) return {apply_unary_function(f, x.value), unary_derivative(f, x)};
      const Dual y = derive(*term.operands[1], signal, signals, index, failed);
      if (failed) return {};
      if (f == kFunctionMin)
        return {nan_ignoring_min(x.value, y.value),
                y.value >= x.value ? x.derivative : y.derivative};
      return {nan_ignoring_max(x.value, y.value), x.value >= y.value ? x.derivative : y.derivative};
    }
  }
  failed = &term;
  return {};
}

}  // namespace

double sign_derivative(double x) {
  if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(x) ? -1.0 : 1.0;
}

Result<double> term_derivative(const ExprNode& term, std::string_view signal,
                               const SignalMap& signals, std::size_t index) {
  const ExprNode* failed = nullptr;
  const Dual result = derive(term, signal, signals, index, failed);
  // The same node fails evaluation, and evaluate_expr words its error.
  if (failed) return fail(evaluate_expr(*failed, signals, index).error());
  return result.derivative;
}

}  // namespace tolvar
