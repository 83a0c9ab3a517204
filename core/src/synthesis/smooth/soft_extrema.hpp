#pragma once
// The soft minimum and maximum that replace min and max in smooth robustness, and the weights
// that are their derivatives.
//
// LogSumExp: the extreme m (NaN skipped) plus or minus ln(sum of exp(+-k (v - m))) / k, so the
// sum never overflows; an infinite extreme or an invalid temperature gives the extreme itself. A
// NaN operand is skipped when the extreme is taken but enters the sum, so it makes a finite
// result NaN.
//
// ArithmeticGeometricMean (no temperature): the soft minimum is the geometric mean when every
// operand is positive and otherwise the sum of the non-positive operands over the count; +inf
// operands are left out of the count. The soft maximum mirrors it.
//
// Empty lists give +inf (minimum) and -inf (maximum) in both kinds.
#include <span>

#include "synthesis/settings.hpp"

namespace tolvar {

double soft_min_slice(std::span<const double> values, SoftKind kind, double temperature);
double soft_max_slice(std::span<const double> values, SoftKind kind, double temperature);

// The two-operand forms, element kernels of the conjunction, disjunction and implication.
double soft_min_pair(double x, double y, SoftKind kind, double temperature);
double soft_max_pair(double x, double y, SoftKind kind, double temperature);
inline double soft_implies_pair(double x, double y, SoftKind kind, double temperature) {
  return soft_max_pair(-x, y, kind, temperature);
}

// One step of the running LogSumExp minimum of until and since: the prefix `prefix` with `value`
// folded in. A NaN prefix stays NaN; an infinite or NaN smaller side becomes the prefix.
double fold_soft_min(double prefix, double value, double temperature);

// The derivatives of the LogSumExp soft maximum (is_max) or minimum of `values` with respect to
// each operand, written to `weights` (same length). All zero when the extreme is infinite (an
// operand on the near side decides alone, or the list is empty); NaN when an operand is NaN.
void softmax_weights(std::span<const double> values, bool is_max, double temperature,
                     std::span<double> weights);

}  // namespace tolvar
