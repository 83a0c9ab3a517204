#pragma once
// The settings of the statistical checks from Python: the enum IntervalMethod and the classes
// SmcConfig, RareEventConfig, SprtConfig and BayesConfig. They sit below every area that takes
// them (the monitors, the statistics, the GPU), so none of those reaches into another for them.
#include <array>

#include "probability/settings.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {

struct IntervalMethodClass : EnumClass<IntervalMethodClass, IntervalMethod> {
  static constexpr const char* name = "IntervalMethod";
  static constexpr const char* doc = "The estimator a confidence interval is built with.";
  static constexpr std::array names = {"Wilson", "ClopperPearson", "Jeffreys", "AgrestiCoull"};
};

// The settings classes store any values; a check tests them when it runs.
struct SmcConfigClass : PyClass<SmcConfigClass, SmcConfig> {
  static const ClassDecl decl;
};
struct RareEventConfigClass : PyClass<RareEventConfigClass, RareEventConfig> {
  static const ClassDecl decl;
};
struct SprtConfigClass : PyClass<SprtConfigClass, SprtConfig> {
  static const ClassDecl decl;
};
struct BayesConfigClass : PyClass<BayesConfigClass, BayesConfig> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(IntervalMethodClass);
TOLVAR_PY_VALUE_CLASS(SmcConfigClass);
TOLVAR_PY_VALUE_CLASS(RareEventConfigClass);
TOLVAR_PY_VALUE_CLASS(SprtConfigClass);
TOLVAR_PY_VALUE_CLASS(BayesConfigClass);

}  // namespace tolvar::py
