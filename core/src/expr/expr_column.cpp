#include "expr/expr_column.hpp"

#include <cmath>
#include <span>

#include "util/tree_walk.hpp"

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

namespace {

// The column of a node whose operands' columns are `a` and `b` (b only for two operands), or
// false when the node fails at some sample.
bool node_column(const ExprNode& expr, ColumnView a, ColumnView b, std::size_t count,
                 ColumnArena& arena, ColumnView& out) {
  if (expr.kind == ExprKind::Binary) {
    if ((expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) && has_zero(b, count)) return false;
    if (a.is_constant() && b.is_constant()) {
      out = ColumnView{nullptr, apply_binary(expr.op, a.constant, b.constant)};
      return true;
    }
    double* data = arena.allocate(count);
    binary_column(expr.op, a, b, count, data);
    out = ColumnView{data, 0};
    return true;
  }
  const int f = function_index(expr.name);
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
  double* data = arena.allocate(count);
  if (f == kFunctionMin)
    combine_columns(a, b, count, data, nan_ignoring_min);
  else
    combine_columns(a, b, count, data, nan_ignoring_max);
  out = ColumnView{data, 0};
  return true;
}

}  // namespace

bool evaluate_expr_column(const ExprNode& root, const SignalMap& signals, std::size_t count,
                          ColumnArena& arena, ColumnView& out) {
  std::vector<ColumnView> values;
  const bool ok = walk_post_order(root, evaluated_operands, [&](const ExprNode& expr) {
    switch (expr.kind) {
      case ExprKind::Literal:
        values.push_back(ColumnView{nullptr, expr.value});
        return true;
      case ExprKind::Variable: {
        auto it = signals.find(expr.name);
        if (it == signals.end() || it->second.size() < count) {
          if (count != 0) return false;
          values.push_back(ColumnView{});  // no sample reads it
          return true;
        }
        values.push_back(ColumnView{it->second.data(), 0});
        return true;
      }
      case ExprKind::Call:
        if (is_unknown_call(expr)) {
          if (count != 0) return false;
          values.push_back(ColumnView{});
          return true;
        }
        break;
      case ExprKind::Binary:
        break;
    }
    ColumnView a, b;
    if (expr.operands.size() == 2) {
      b = values.back();
      values.pop_back();
    }
    a = values.back();
    return node_column(expr, a, b, count, arena, values.back());
  });
  if (!ok) return false;
  out = values.back();
  return true;
}

namespace {

// Some sample fails: the terms are evaluated sample by sample until the first error.
[[gnu::noinline]] Status term_columns_by_sample(const ExprNode& lhs, const ExprNode& rhs,
                                                const SignalMap& signals, std::size_t count,
                                                ColumnArena& arena, ColumnView& l, ColumnView& r) {
  double* left = arena.allocate(count);
  double* right = arena.allocate(count);
  ExprScratch scratch;
  for (std::size_t i = 0; i < count; ++i) {
    left[i] = TRY(evaluate_expr(lhs, signals, i, scratch));
    right[i] = TRY(evaluate_expr(rhs, signals, i, scratch));
  }
  l = ColumnView{left, 0};
  r = ColumnView{right, 0};
  return {};
}

}  // namespace

Status evaluate_term_columns(const ExprNode& lhs, const ExprNode& rhs, const SignalMap& signals,
                             std::size_t count, ColumnArena& arena, ColumnView& l, ColumnView& r) {
  if (evaluate_expr_column(lhs, signals, count, arena, l) &&
      evaluate_expr_column(rhs, signals, count, arena, r))
    return {};
  return term_columns_by_sample(lhs, rhs, signals, count, arena, l, r);
}

}  // namespace tolvar
