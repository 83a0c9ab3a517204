#pragma once
// Fixed-sample statistical checking from Python: the classes SmcResult and
// RobustnessDistribution, and the bodies of Formula.check, check_conservative,
// check_distribution and Monitor.check, which those classes list among their members.
#include <cstdint>
#include <tuple>

#include "dispatch/smc_check.hpp"
#include "formula/formula_binding.hpp"
#include "noise/lifting_binding.hpp"
#include "probability/settings_binding.hpp"
#include "runtime/runtime.hpp"
#include "signal/signal_binding.hpp"

namespace tolvar::py {

// The interval is the ConfidenceInterval object the result was built with: every read of
// `interval` returns that one object.
struct SmcResultValue {
  double probability;
  Ref interval;
  std::uint64_t satisfactions;
  std::uint64_t samples;
  bool holds;
};

struct SmcResultClass : PyClass<SmcResultClass, SmcResultValue, ClassKind::Frozen> {
  static const ClassDecl decl;
};
struct RobustnessDistributionClass
    : PyClass<RobustnessDistributionClass, RobustnessDistribution, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(SmcResultClass);
TOLVAR_PY_VALUE_CLASS(RobustnessDistributionClass);

SmcResultValue smc_result_value(const SmcResult& result);

// Formula members: self, then trace, lifting and config, in this order.
inline constexpr Signature kFormulaSmcCheck{arg<Shared<TraceClass>>("trace"),
                                            arg<Shared<LiftingRegistryClass>>("lifting"),
                                            arg<Shared<SmcConfigClass>>("config", none)};
SmcResultValue formula_check(PyObject* self, Args<kFormulaSmcCheck>& a);
SmcResultValue formula_check_conservative(PyObject* self, Args<kFormulaSmcCheck>& a);
std::tuple<SmcResultValue, RobustnessDistribution> formula_check_distribution(
    PyObject* self, Args<kFormulaSmcCheck>& a);

// Monitor.check: the monitor's formula with the sampling settings it holds.
inline constexpr Signature kMonitorSmcCheck{arg<Shared<TraceClass>>("trace"),
                                            arg<Shared<LiftingRegistryClass>>("lifting")};
SmcResultValue monitor_check(PyObject* self, Args<kMonitorSmcCheck>& a);

}  // namespace tolvar::py
