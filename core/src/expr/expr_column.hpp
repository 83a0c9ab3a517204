#pragma once
// Terms evaluated over samples 0 .. count-1 at once, one pass per distinct node over contiguous
// columns. The values are exactly those of evaluate_expr, sample by sample.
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

// The columns of a term evaluation: those handed to the caller live as long as the arena, and
// a column whose values have been read by every node that needs them goes back to the arena for
// the next node to fill, so a term needs columns for its depth at most, never for its size. A
// variable's column is read in place from the trace.
class ColumnArena {
 public:
  // A column of at least `count` values, a spare one when there is one.
  std::unique_ptr<double[]> take(std::size_t count);
  void give_back(std::unique_ptr<double[]> column, std::size_t count);
  // Keeps the column for the arena's lifetime.
  const double* keep(std::unique_ptr<double[]> column);
  // The columns allocated so far: those kept and the spare ones.
  std::size_t size() const { return spare_.size() + kept_.size(); }

 private:
  struct Spare {
    std::unique_ptr<double[]> column;
    std::size_t count;
  };
  std::vector<Spare> spare_;
  std::vector<std::unique_ptr<double[]>> kept_;
};

// The columns of the two terms of a comparison over the first `count` samples, or the first
// error in evaluation order: sample by sample, the left term before the right.
Status evaluate_term_columns(const ExprNode& lhs, const ExprNode& rhs, const SignalMap& signals,
                             std::size_t count, ColumnArena& arena, ColumnView& l, ColumnView& r);

// Calls f(a_i, b_i) for every sample and writes the results to out; a constant side is passed as
// a plain value so the loop runs over at most two columns. `out` may be the column of a or b.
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
