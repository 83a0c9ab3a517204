// The RareEventResult class and the splitting estimate behind
// Formula.check_rare_event and Monitor.check_rare.
#include "stats/rare_event_binding.hpp"

#include <fmt/format.h>

#include "errors/errors_binding.hpp"
#include "formula/formula_binding.hpp"
#include "monitor/monitor_binding.hpp"
#include "util/number_text.hpp"

namespace tolvar::py {

// Runs the splitting estimate of this formula on the given system. When `config` is absent or
// None, a default-constructed RareEventConfig is used, and any failure the estimator reports is
// raised as a Python exception by or_raise.
SplittingEstimate formula_check_rare_event(PyObject* self, Args<kCheckRareEvent>& a) {
  // Holding the formula as Shared keeps it alive for the whole estimate.
  Shared<FormulaClass> formula = borrow<FormulaClass>(self);
  auto system = a.get<0>();
  const auto config = a.get<1>();
  // The double dereference goes from the Shared handle to the settings object and then to its
  // RareEventConfig value.
  return or_raise(
      run_adaptive_splitting(**formula, *system, config ? **config : RareEventConfig{}));
}

// Takes no settings argument: the formula and the rare-event settings both come from the monitor.
SplittingEstimate monitor_check_rare(PyObject* self, Args<kCheckRare>& a) {
  Shared<MonitorClass> monitor = borrow<MonitorClass>(self);
  auto system = a.get<0>();
  return or_raise(run_adaptive_splitting(*monitor->formula, *system, monitor->config.rare_event));
}

namespace {

// Only probability and holds are shown; violation_probability and simulations are left out of the
// text.
std::string result_repr(PyObject* self) {
  const SplittingEstimate& result = *borrow<RareEventResultClass>(self);
  return fmt::format("RareEventResult(probability={}, holds={})", number_text(result.probability),
                     result.holds ? "true" : "false");
}

}  // namespace

const ClassDecl RareEventResultClass::decl{
    "RareEventResult",
    "The outcome of a rare-event estimate.",
    {
        field<"probability", &SplittingEstimate::probability>(
            "The estimated satisfaction probability, `1 - violation_probability`."),
        field<"violation_probability", &SplittingEstimate::violation_probability>(
            "The splitting estimate of the violation probability."),
        field<"holds", &SplittingEstimate::holds>(
            "Whether `probability` satisfies the bound of the `P` operator."),
        field<"simulations", &SplittingEstimate::simulations>(
            "The number of simulated steps the estimate took; initial states are not counted."),
        slot<Py_tp_repr, result_repr>(),
    }};

}  // namespace tolvar::py
