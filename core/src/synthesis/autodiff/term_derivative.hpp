#pragma once
// The derivative of a term's value at one sample with respect to one signal's value at that
// sample (terms read every signal at their own sample only).
#include <cstddef>
#include <string_view>

#include "expr/expr.hpp"
#include "util/result.hpp"

namespace tolvar {

// d term / d signal at sample `index`, or the error evaluate_expr reports for the term there.
// Floor and ceil have derivative 0, min and max the derivative of the argument they select
// (the first on a tie, the second when a value is NaN), abs the sign of its argument.
Result<double> term_derivative(const ExprNode& term, std::string_view signal,
                               const SignalMap& signals, std::size_t index);

// +1 or -1 by the sign bit of x, NaN for NaN: the derivative of |x| at x (+1 at +0).
double sign_derivative(double x);

}  // namespace tolvar
