#include "semantics/stream/verdict.hpp"

#include <cmath>

namespace tolvar {

RobustnessFields robustness_fields(const StreamVerdict& verdict) {
  if (verdict.exact) {
    const double v = verdict.value();
    return {v, v, v, true, v >= 0.0};
  }
  // Halving first when a bound passes half the largest double keeps the sum from overflowing.
  constexpr double half_max = std::numeric_limits<double>::max() / 2;
  const double lo = verdict.lower, hi = verdict.upper;
  const double mid = std::fabs(lo) <= half_max && std::fabs(hi) <= half_max ? (lo + hi) * 0.5
                                                                            : hi * 0.5 + lo * 0.5;
  return {mid, lo, hi, false, mid >= 0.0};
}

}  // namespace tolvar
