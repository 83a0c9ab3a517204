#pragma once
// What one step of a streaming monitor knows about the robustness at the sample it reports on:
// the exact value, or bounds that the value is known to lie between while a future window is
// still open.
#include <limits>

namespace tolvar {

struct StreamVerdict {
  double lower = 0;
  double upper = 0;
  bool exact = true;

  static constexpr StreamVerdict exact_value(double value) { return {value, value, true}; }
  static constexpr StreamVerdict pending(double lower, double upper) {
    return {lower, upper, false};
  }
  // Nothing is known yet.
  static constexpr StreamVerdict unknown() {
    return pending(-std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity());
  }

  // The value of an exact verdict.
  double value() const { return lower; }
};

// A verdict as the robustness record shows it: a pending verdict's value is the midpoint of its
// bounds, NaN for (-inf, +inf), and it is satisfied when that value is at least 0.
struct RobustnessFields {
  double value;
  double lower;
  double upper;
  bool resolved;
  bool satisfied;
};

RobustnessFields robustness_fields(const StreamVerdict& verdict);

}  // namespace tolvar
