#pragma once
// Dense-time robustness: every signal of the trace is read as linear between its samples, every
// subformula becomes a piecewise-linear signal over the trace's time span, and the temporal
// operators take their extremum over whole time windows.
#include <span>
#include <vector>

#include "expr/expr.hpp"
#include "formula/formula.hpp"
#include "semantics/dense/pwl.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// Syntactic linearity of a term in the trace's signals.
bool is_constant_expr(const ExprNode& expr);
bool is_linear_expr(const ExprNode& expr);

// The robustness signal of a formula; times must not be empty.
Result<PwlSignal> dense_robustness(const FormulaNode& formula, std::span<const double> times,
                                   const SignalMap& signals);

// The robustness at the trace's first time, and at every trace time.
Result<double> dense_robustness_value(const FormulaNode& formula, const Trace& trace);
Result<std::vector<double>> dense_robustness_samples(const FormulaNode& formula,
                                                     const Trace& trace);

// Until and since over two robustness signals, in O(n log n): runs of grid points between a
// window's ends fold through range trees.
PwlSignal dense_until(const PwlSignal& left, const PwlSignal& right, const Interval& interval);
PwlSignal dense_since(const PwlSignal& left, const PwlSignal& right, const Interval& interval);

// The same values (up to the sign of a zero) by scanning every window point by point: time
// proportional to candidates times window size, quadratic for unbounded windows. The fast
// forms use it when a segment's witness is NaN.
PwlSignal dense_until_by_scan(const PwlSignal& left, const PwlSignal& right,
                              const Interval& interval);
PwlSignal dense_since_by_scan(const PwlSignal& left, const PwlSignal& right,
                              const Interval& interval);

// A maximal run of negative robustness: the first and the last negative sample time.
struct ViolationSpan {
  double start = 0;
  double end = 0;
  friend bool operator==(const ViolationSpan&, const ViolationSpan&) = default;
};

// The runs of negative values (NaN and zero are not negative) over the common prefix of the
// two vectors, in time order.
std::vector<ViolationSpan> violation_intervals(std::span<const double> times,
                                               std::span<const double> values);

}  // namespace tolvar
