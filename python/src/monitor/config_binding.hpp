#pragma once
// Monitor settings and the verdict class: TimeMode, Config, Robustness.
#include <array>
#include <cstdint>

#include "monitor/monitor_config.hpp"
#include "runtime/runtime.hpp"
#include "semantics/stream/verdict.hpp"

namespace tolvar::py {

// A verdict's fields as the Robustness class shows them.
using RobustnessValue = RobustnessFields;
RobustnessValue exact_robustness(double value);
// A pending verdict reports the midpoint of its bounds, computed without overflow.
RobustnessValue pending_robustness(double lower, double upper);

struct TimeModeClass : EnumClass<TimeModeClass, TimeMode> {
  static constexpr const char* name = "TimeMode";
  static constexpr const char* doc = "How time between samples is read.";
  static constexpr std::array names = {"Discrete", "Dense"};
};
struct ConfigClass : PyClass<ConfigClass, MonitorConfig> {
  static const ClassDecl decl;
};
struct RobustnessClass : PyClass<RobustnessClass, RobustnessValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(TimeModeClass);
TOLVAR_PY_VALUE_CLASS(ConfigClass);
TOLVAR_PY_VALUE_CLASS(RobustnessClass);

}  // namespace tolvar::py
