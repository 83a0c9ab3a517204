#include "expr/expr_column.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "util/tree_walk.hpp"

namespace tolvar {

std::unique_ptr<double[]> ColumnArena::take(std::size_t count) {
  for (std::size_t k = spare_.size(); k-- > 0;) {
    if (spare_[k].count < count) continue;
    std::unique_ptr<double[]> column = std::move(spare_[k].column);
    spare_[k] = std::move(spare_.back());
    spare_.pop_back();
    return column;
  }
  return std::make_unique_for_overwrite<double[]>(count);
}

void ColumnArena::give_back(std::unique_ptr<double[]> column, std::size_t count) {
  spare_.push_back({std::move(column), count});
}

const double* ColumnArena::keep(std::unique_ptr<double[]> column) {
  kept_.push_back(std::move(column));
  return kept_.back().get();
}

namespace {

// The first sample below `count` where the column is zero, or count.
std::size_t first_zero(ColumnView column, std::size_t count) {
  if (column.is_constant()) return column.constant == 0 ? 0 : count;
  return std::find(column.data, column.data + count, 0.0) - column.data;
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

// A node's values over the samples where it is defined: 0 .. valid-1, where neither the node
// nor any node below it fails. Past them the column holds nothing of meaning.
struct TermColumn {
  ColumnView view;
  std::size_t valid = 0;
  std::unique_ptr<double[]> owned;  // the storage of view.data when this node computed it
};

using Operands = std::span<OperandValue<TermColumn>>;

// Evaluates one term over samples 0 .. count-1, each distinct node once. A failing sample does
// not stop the columns: it only shortens the failing node's defined prefix, and the node that
// evaluate_expr would stop at on the first failing sample is remembered.
class TermEvaluator {
 public:
  TermEvaluator(const SignalMap& signals, std::size_t count, ColumnArena& arena)
      : signals_(signals), count_(count), arena_(arena) {}

  TermColumn evaluate(const ExprNode& root) {
    return fold_distinct_post_order<TermColumn>(
        root, evaluated_operands,
        [this](const ExprNode& expr, Operands operands) { return node(expr, operands); });
  }

  // The node evaluation stops at on the root's first undefined sample. Nodes are left in
  // evaluation order, and a node that fails at a sample has all its operands defined there, so
  // the first noted at the earliest sample is the first that sample's evaluation reaches.
  const ExprNode& first_failure() const { return *failed_; }

 private:
  TermColumn node(const ExprNode& expr, Operands operands) {
    switch (expr.kind) {
      case ExprKind::Literal:
        return {{nullptr, expr.value}, count_, nullptr};
      case ExprKind::Variable: {
        auto it = signals_.find(expr.name);
        const std::size_t valid = it == signals_.end() ? 0 : std::min(count_, it->second.size());
        fails_at(expr, valid, count_);
        return {{valid ? it->second.data() : nullptr, 0}, valid, nullptr};
      }
      case ExprKind::Call:
        if (is_unknown_call(expr)) {
          fails_at(expr, 0, count_);
          return {};
        }
        return call(function_index(expr.name), operands);
      case ExprKind::Binary:
        break;
    }
    return binary(expr, operands);
  }

  TermColumn binary(const ExprNode& expr, Operands operands) {
    const ColumnView a = operands[0].value.view, b = operands[1].value.view;
    const std::size_t defined = std::min(operands[0].value.valid, operands[1].value.valid);
    std::size_t valid = defined;
    if (expr.op == BinaryOp::Div || expr.op == BinaryOp::Mod) {
      valid = first_zero(b, defined);
      fails_at(expr, valid, defined);
    }
    if (a.is_constant() && b.is_constant())
      return {{nullptr, apply_binary(expr.op, a.constant, b.constant)}, valid, nullptr};
    std::unique_ptr<double[]> out = column_for(operands);
    binary_column(expr.op, a, b, valid, out.get());
    return computed(std::move(out), valid, operands);
  }

  TermColumn call(int f, Operands operands) {
    const ColumnView a = operands[0].value.view;
    if (f < kFunctionMin) {
      const std::size_t valid = operands[0].value.valid;
      if (a.is_constant()) return {{nullptr, apply_unary_function(f, a.constant)}, valid, nullptr};
      std::unique_ptr<double[]> out = column_for(operands);
      for (std::size_t i = 0; i < valid; ++i) out[i] = apply_unary_function(f, a.data[i]);
      return computed(std::move(out), valid, operands);
    }
    const ColumnView b = operands[1].value.view;
    const std::size_t valid = std::min(operands[0].value.valid, operands[1].value.valid);
    auto extremum = f == kFunctionMin ? nan_ignoring_min : nan_ignoring_max;
    if (a.is_constant() && b.is_constant())
      return {{nullptr, extremum(a.constant, b.constant)}, valid, nullptr};
    std::unique_ptr<double[]> out = column_for(operands);
    if (f == kFunctionMin)
      combine_columns(a, b, valid, out.get(), nan_ignoring_min);
    else
      combine_columns(a, b, valid, out.get(), nan_ignoring_max);
    return computed(std::move(out), valid, operands);
  }

  // Where a node writes its values: over the column of an operand read here for the last time
  // (each sample is read before it is written), else into a column from the arena.
  std::unique_ptr<double[]> column_for(Operands operands) {
    for (OperandValue<TermColumn>& operand : operands)
      if (operand.last_use && operand.value.owned) return std::move(operand.value.owned);
    return arena_.take(count_);
  }

  // The node's column; the other operand columns read here for the last time go back to the
  // arena for the nodes still to come.
  TermColumn computed(std::unique_ptr<double[]> out, std::size_t valid, Operands operands) {
    for (OperandValue<TermColumn>& operand : operands)
      if (operand.last_use && operand.value.owned)
        arena_.give_back(std::move(operand.value.owned), count_);
    const double* data = out.get();
    return {{data, 0}, valid, std::move(out)};
  }

  // Notes that `expr` fails at sample `at` when that is before `defined`, the end of the
  // samples its operands define.
  void fails_at(const ExprNode& expr, std::size_t at, std::size_t defined) {
    if (at >= defined || at >= failed_at_) return;
    failed_at_ = at;
    failed_ = &expr;
  }

  const SignalMap& signals_;
  std::size_t count_;
  ColumnArena& arena_;
  std::size_t failed_at_ = SIZE_MAX;
  const ExprNode* failed_ = nullptr;
};

ColumnView kept_view(TermColumn& column, ColumnArena& arena) {
  if (column.owned) return ColumnView{arena.keep(std::move(column.owned)), 0};
  return column.view;
}

}  // namespace

Status evaluate_term_columns(const ExprNode& lhs, const ExprNode& rhs, const SignalMap& signals,
                             std::size_t count, ColumnArena& arena, ColumnView& l, ColumnView& r) {
  TermEvaluator left(signals, count, arena);
  TermColumn left_column = left.evaluate(lhs);
  // Sample by sample the left term comes first, so the right term's errors matter only at the
  // samples where the left one is defined.
  TermEvaluator right(signals, left_column.valid, arena);
  TermColumn right_column = right.evaluate(rhs);
  if (right_column.valid < left_column.valid)
    return fail(expr_evaluation_error(right.first_failure()));
  if (left_column.valid < count) return fail(expr_evaluation_error(left.first_failure()));
  l = kept_view(left_column, arena);
  r = kept_view(right_column, arena);
  return {};
}

}  // namespace tolvar
