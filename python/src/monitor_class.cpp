// The Monitor class's table. Its members come from two areas: monitor/ builds the monitor,
// evaluates whole traces and streams samples; stats/ checks the monitored formula against a
// noisy or stochastic system. Each area keeps its bodies and needs only the class's
// declaration, so the table that lists them all stands above both.
#include "monitor/monitor_binding.hpp"
#include "monitor/monitor_bodies_binding.hpp"
#include "stats/rare_event_binding.hpp"
#include "stats/sequential_binding.hpp"
#include "stats/smc_binding.hpp"

namespace tolvar::py {

const ClassDecl MonitorClass::decl{
    "Monitor",
    "A monitor over one formula.",
    {
        constructor<monitor_new>(),
        getter<"formula", monitor_formula>("A copy of the monitored formula."),
        getter<"config", monitor_config>("A copy of the monitor's settings."),
        method<"robustness", monitor_robustness_of>(
            "Robustness of the trace under the configured time semantics."),
        method<"robustness_signal", monitor_signal>(
            "Robustness at every sample under the configured time semantics."),
        method<"violations", monitor_violation_spans>(
            "The time spans where the formula does not hold under the configured time semantics."),
        method<"update", monitor_update>(kUpdateDoc),
        method<"update_packed", monitor_update_packed>(kUpdatePackedDoc),
        method<"symbol_index", monitor_symbol_index>(kSymbolIndexDoc),
        method<"reset", monitor_reset>(kResetDoc),
        method<"last_probability", monitor_last_probability>(kLastProbabilityDoc),
        method<"check", monitor_check>(
            "Statistically check the monitored formula against the lifted ensemble."),
        method<"check_rare", monitor_check_rare>(
            "The rare-event estimate under the monitor's splitting settings."),
        method<"check_sequential", monitor_check_sequential>(
            "Decide the monitored formula by Wald's sequential probability ratio test."),
        slot<Py_tp_repr, monitor_repr>(),
    },
    "_tolvar::monitor::Monitor"};

}  // namespace tolvar::py
