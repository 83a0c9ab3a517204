#pragma once
// The settings of a monitor: the semantics of its robustness methods and the settings of its
// statistical checks.
#include "probability/settings.hpp"
#include "semantics/time_semantics.hpp"

namespace tolvar {

struct MonitorConfig {
  TimeMode time = TimeMode::Discrete;
  SmcConfig sampling;
  RareEventConfig rare_event;
};

}  // namespace tolvar
