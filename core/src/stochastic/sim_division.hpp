#pragma once
// A simulation never fails, so its division is protected: a divisor below kSimSmallestDivisor
// in magnitude gives kSimNearZeroQuotient. The processor's simulation and the splitting
// shader's text (its model and its predicate, where a remainder by such a divisor gives 0)
// divide by this one rule.
#include <cmath>

namespace tolvar {

inline constexpr double kSimSmallestDivisor = 1e-9;
inline constexpr double kSimNearZeroQuotient = 1e38;

inline double sim_divide(double numerator, double denominator) {
  // A NaN denominator is not below the threshold and divides as usual.
  if (std::fabs(denominator) < kSimSmallestDivisor) return kSimNearZeroQuotient;
  return numerator / denominator;
}

}  // namespace tolvar
