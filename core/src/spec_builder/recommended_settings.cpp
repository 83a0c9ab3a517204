/*
 * Derives a monitor configuration from a template's verification settings, always in discrete
 * time, and pairs it with the builder's deterministic formula.
 */
#include "spec_builder/recommended_settings.hpp"

#include "spec_builder/formula_text.hpp"

namespace tolvar {

MonitorConfig recommended_monitor_config(const SpecTemplate& spec) {
  MonitorConfig config;
  config.time = TimeMode::Discrete;
  // Without verification settings, or without their smc or ams part, the MonitorConfig defaults
  // stay.
  if (!spec.verification) return config;
  if (const std::optional<SmcSettings>& smc = spec.verification->smc) {
    config.sampling.samples = smc->sample_budget;
    config.sampling.confidence = smc->confidence;
  }
  if (const std::optional<AmsSettings>& ams = spec.verification->ams)
    config.rare_event.particles = ams->num_particles;
  return config;
}

Result<FormulaMonitor> build_spec_monitor(const SpecBuilderState& builder) {
  Formula formula = TRY(build_spec_formula(builder, FormulaForm::Deterministic));
  return FormulaMonitor{std::move(formula), recommended_monitor_config(builder.spec), {}};
}

}  // namespace tolvar
