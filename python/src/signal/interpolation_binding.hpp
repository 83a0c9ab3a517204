#pragma once
// The enum Interpolation: how traces are read between their samples when resampled or prepared.
#include <array>

#include "runtime/runtime.hpp"
#include "signal/interpolation.hpp"

namespace tolvar::py {

struct InterpolationClass : EnumClass<InterpolationClass, Interpolation> {
  static constexpr const char* name = "Interpolation";
  static constexpr const char* doc =
      "How a value between two samples is read off a dense-time trace.";
  static constexpr std::array names = {"Linear", "ZeroOrderHold", "CubicSpline"};
};

TOLVAR_PY_VALUE_CLASS(InterpolationClass);

}  // namespace tolvar::py
