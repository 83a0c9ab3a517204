#pragma once
// The checking settings a template recommends, turned into the settings of a monitor.
#include "monitor/monitor.hpp"
#include "monitor/monitor_config.hpp"
#include "spec_builder/builder_replay.hpp"
#include "spec_builder/spec_template.hpp"
#include "util/result.hpp"

namespace tolvar {

// Discrete time; sampling checks with the template's smc confidence and sample budget (both or
// neither; else 10000 samples at 0.95), seed 42 and the Wilson interval; splitting with the
// template's ams particle count (else 4096), margin 0 and seed 42. Values pass unchecked: the
// checks that use them judge them. Variants carry no settings, so they never change these.
MonitorConfig recommended_monitor_config(const SpecTemplate& spec);

// A monitor of the customised template's deterministic formula (never the probabilistic one),
// with the settings above.
Result<FormulaMonitor> build_spec_monitor(const SpecBuilderState& builder);

}  // namespace tolvar
