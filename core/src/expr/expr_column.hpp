#pragma once
// Terms evaluated over samples 0 .. count-1 at once, one pass per node over contiguous columns.
// The values are exactly those of evaluate_expr, sample by sample.
#include <cstddef>
#include <memory>
#include <vector>

#include "expr/expr.hpp"

namespace tolvar {

// A term's column: a run of values, or one value shared by every sample (a literal).
struct ColumnView {
  const double* data = nullptr;  // null for a constant
  double constant = 0;

  bool is_constant() const { return data == nullptr; }
  double at(std::size_t i) const { return data ? data[i] : constant; }
};

// Owns the columns that inner nodes compute; a variable's column is read in place from the trace.
class ColumnArena {
 public:
  double* allocate(std::size_t count);

 private:
  std::vector<std::unique_ptr<double[]>> buffers_;
};

// The term's column over the first `count` samples, or false when evaluate_expr would fail at
// some sample of that range (evaluate_term_columns then finds the first error in order).
bool evaluate_expr_column(const ExprNode& expr, const SignalMap& signals, std::size_t count,
                          ColumnArena& arena, ColumnView& out);

// The columns of the two terms of a comparison over the first `count` samples, or the first
// error in evaluation order: sample by sample, the left term before the right.
Status evaluate_term_columns(const ExprNode& lhs, const ExprNode& rhs, const SignalMap& signals,
                             std::size_t count, ColumnArena& arena, ColumnView& l, ColumnView& r);

// Calls f(a_i, b_i) for every sample and writes the results to out; a constant side is passed as
// a plain value so the loop runs over at most two columns.
template <class F>
void combine_columns(ColumnView a, ColumnView b, std::size_t count, double* out, F f) {
  if (a.is_constant() && b.is_constant()) {
    double v = f(a.constant, b.constant);
    for (std::size_t i = 0; i < count; ++i) out[i] = v;
  } else if (a.is_constant()) {
    for (std::size_t i = 0; i < count; ++i) out[i] = f(a.constant, b.data[i]);
  } else if (b.is_constant()) {
    for (std::size_t i = 0; i < count; ++i) out[i] = f(a.data[i], b.constant);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = f(a.data[i], b.data[i]);
  }
}

}  // namespace tolvar
