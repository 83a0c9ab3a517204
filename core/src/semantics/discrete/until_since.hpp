#pragma once
// Until and since over robustness columns. out[i] is the best witness j in the window of sample
// i: the maximum of min(psi_j, the minimum of phi over the samples from i up to j, j excluded;
// for since from j down to i, j excluded), or -inf when there is none. A witness whose psi is NaN
// is dropped, so an undefined right operand never makes the result +inf; NaN in phi is ignored.
// Both cost linear time whatever the window.
#include <span>

#include "formula/formula.hpp"

namespace tolvar {

// Both may write their result over psi (out == psi).

// Witnesses j >= i with t_j in [t_i + a, t_i + b].
void until_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> times, const Interval& interval,
                      std::span<double> out);

// Witnesses j <= i with t_j in [t_i - b, t_i - a]; phi runs over j+1 .. i.
void since_robustness(std::span<const double> phi, std::span<const double> psi,
                      std::span<const double> times, const Interval& interval,
                      std::span<double> out);

}  // namespace tolvar
