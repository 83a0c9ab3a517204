#include "spec_builder/recommended_settings.hpp"

namespace tolvar {

MonitorConfig recommended_monitor_config(const SpecTemplate& spec) {
  MonitorConfig config;
  config.time = TimeMode::Discrete;
  if (!spec.verification) return config;
  if (const std::optional<SmcSettings>& smc = spec.verification->smc) {
    config.sampling.samples = smc->sample_budget;
    config.sampling.confidence = smc->confidence;
  }
  if (const std::optional<AmsSettings>& ams = spec.verification->ams)
    config.rare_event.particles = ams->num_particles;
  return config;
}

}  // namespace tolvar
