#pragma once
// Rare-event estimation from Python: the class RareEventResult, and the bodies of
// Formula.check_rare_event and Monitor.check_rare.
#include "probability/settings_binding.hpp"
#include "runtime/runtime.hpp"
#include "stats/adaptive_splitting.hpp"
#include "stochastic/stochastic_binding.hpp"

namespace tolvar::py {

struct RareEventResultClass : PyClass<RareEventResultClass, SplittingEstimate, ClassKind::Frozen> {
  static const ClassDecl decl;
};

TOLVAR_PY_VALUE_CLASS(RareEventResultClass);

// Formula.check_rare_event(system, config=None): the formula, then the system (on its own
// thread), then the settings, absent or None meaning the defaults.
inline constexpr Signature kCheckRareEvent{arg<Shared<StochasticSystemClass>>("system"),
                                           arg<Shared<RareEventConfigClass>>("config", none)};
SplittingEstimate formula_check_rare_event(PyObject* self, Args<kCheckRareEvent>& a);

// Monitor.check_rare(system): the monitor's formula and rare-event settings.
inline constexpr Signature kCheckRare{arg<Shared<StochasticSystemClass>>("system")};
SplittingEstimate monitor_check_rare(PyObject* self, Args<kCheckRare>& a);

}  // namespace tolvar::py
