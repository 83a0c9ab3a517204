#include "expr/expr_column.hpp"

#include <cmath>

namespace tolvar {

double* ColumnArena::allocate(std::size_t count) {
  buffers_.push_back(std::make_unique_for_overwrite<double[]>(count));
  return buffers_.back().get();
}

namespace {

bool has_zero(ColumnView column, std::size_t count) {
  if (column.is_constant()) return column.constant == 0;
  for (std::size_t i = 0; i < count; ++i)
    if (column.data[i] == 0) return true;
  return false;
}

// +, -, * and / are exact IEEE operations, so writing them inline gives apply_binary's values.
void binary_column(BinaryOp op, ColumnView a, ColumnView b, std::size_t count, double* out) {
  switch (op) {
    case BinaryOp::Add:
      return combine_columns(a, b, count, out, [](double l, double r) { return l + r; });
    case BinaryOp::Sub:
      return combine_columns(a, b, count, out, [](double l, double r) { return l - r; });
    case BinaryOp::Mul:
      return combine_columns(a, b, count, out, [](double l, double r) { return l * r; });
    case BinaryOp::Div:
      return combine_columns(a, b, count, out, [](double l, double r) { return l / r; });
    case BinaryOp::Mod:
    case BinaryOp::Pow:
      return combine_columns(a, b, count, out,
                             [op](double l, double r) { return apply_binary(op, l, r); });
  }
}

}  // namespace

bool evaluate_expr_column(const ExprNode& expr, const SignalMap& signals, std::size_t count,
                          ColumnArena& arena, ColumnView& out) {
  switch (expr.kind) {
    case ExprKind::Literal:
      out = ColumnView{nullptr, expr.value};
      return true;
    case ExprKind::Variable: {
      auto it = signals.find(expr.name);
      if (it == signals.end() || it->second.size() < count) return count == 0;
      out = ColumnView{it->second.data(), 0};
      return true;
    }
    case ExprKind::Binary: {
      ColumnView a, b;
      if (!evaluate_expr_column(*expr.left(), signals, count, arena, a)) return false;
      if (!evaluate_expr_column(*expr.right(), signals, count, arena, b)) return false;
      if ((expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) && has_zero(b, count))
        return false;
      if (a.is_constant() && b.is_constant()) {
        out = ColumnView{nullptr, apply_binary(expr.op, a.constant, b.constant)};
        return true;
      }
      double* data = arena.allocate(count);
      binary_column(expr.op, a, b, count, data);
      out = ColumnView{data, 0};
      return true;
    }
    case ExprKind::Call: {
      int f = function_index(expr.name);
      if (f < 0 || expr.operands.size() != function_arity(f)) return count == 0;
      ColumnView a;
      if (!evaluate_expr_column(*expr.operands[0], signals, count, arena, a)) return false;
      if (f < kFunctionMin) {
        if (a.is_constant()) {
          out = ColumnView{nullptr, apply_unary_function(f, a.constant)};
          return true;
        }
        double* data = arena.allocate(count);
        for (std::size_t i = 0; i < count; ++i) data[i] = apply_unary_function(f, a.data[i]);
        out = ColumnView{data, 0};
        return true;
      }
      ColumnView b;
      if (!evaluate_expr_column(*expr.operands[1], signals, count, arena, b)) return false;
      double* data = arena.allocate(count);
      if (f == kFunctionMin)
        combine_columns(a, b, count, data, nan_ignoring_min);
      else
        combine_columns(a, b, count, data, nan_ignoring_max);
      out = ColumnView{data, 0};
      return true;
    }
  }
  return false;
}

}  // namespace tolvar
