/*
 * Builds StochasticSystem values and checks their settings. stochastic_system_from_model turns a
 * SimModel into a system by compiling each init and advance expression once. It captures those
 * programs, with a copy of the noise sources, in the two lambdas. Each call of a lambda runs every
 * program through run_all, filling the state buffer in variable order.
 */
#include "stochastic/stochastic_system.hpp"

#include <cmath>
#include <set>
#include <string_view>

#include "stochastic/sim_program.hpp"
#include "util/number_text.hpp"

namespace tolvar {

namespace {

std::vector<SimProgram> compile_all(const std::vector<SimExpr>& expressions) {
  std::vector<SimProgram> programs;
  programs.reserve(expressions.size());
  for (const SimExpr& expr : expressions) programs.push_back(SimProgram::compile(*expr));
  return programs;
}

// Evaluates every expression in order against the same previous state and time.
void run_all(const std::vector<SimProgram>& programs, std::span<const double> previous, double t,
             const std::vector<NoiseModel>& noise, RandomSource& rng, std::vector<double>& out) {
  // All programs read the same previous state, so no variable's update sees another's new value,
  // and noise draws follow variable order.
  out.resize(programs.size());
  for (std::size_t i = 0; i < programs.size(); ++i)
    out[i] = programs[i].run(previous, t, noise, rng);
}

}  // namespace

Status validate_system_settings(const std::vector<std::string>& variables, double dt,
                                std::uint64_t horizon, const char* subject) {
  // Written as a negation so that NaN, which fails both tests, is refused too.
  if (!(std::isfinite(dt) && dt > 0))
    return fail(EngineError::invalid_config(
        "dt must be finite and positive, got " + number_text(dt), subject));
  if (horizon == 0) return fail(EngineError::invalid_config("horizon must be positive", subject));
  if (variables.empty())
    return fail(EngineError::invalid_config("at least one variable is required", subject));
  // The views point into variables, which outlives the set; for [x, y, x] the second x is
  // reported.
  std::set<std::string_view> seen;
  for (const std::string& name : variables)
    if (!seen.insert(name).second)
      return fail(EngineError::invalid_config(
          "variable names must be unique, but `" + name + "` is repeated", subject));
  return {};
}

Result<StochasticSystem> make_stochastic_system(std::vector<std::string> variables,
                                                InitialStateFunction initial_state,
                                                StepFunction step, double dt,
                                                std::uint64_t horizon) {
  TRY_STATUS(validate_system_settings(variables, dt, horizon, "stochastic system"));
  return StochasticSystem{std::move(variables), std::move(initial_state), std::move(step), dt,
                          horizon};
}

Result<StochasticSystem> stochastic_system_from_model(const SimModel& model) {
  InitialStateFunction initial_state = [programs = compile_all(model.init), noise = model.noise](
                                           RandomSource& rng, std::vector<double>& state) {
    // An empty previous span and time 0, since the initial state has no previous step.
    run_all(programs, {}, 0.0, noise, rng, state);
  };
  StepFunction step = [programs = compile_all(model.advance), noise = model.noise](
                          std::span<const double> previous, double t, RandomSource& rng,
                          std::vector<double>& next) {
    run_all(programs, previous, t, noise, rng, next);
  };
  // The settings are checked again here but the expressions are not; the programs' run-time bounds
  // checks give NaN for indices out of range.
  return make_stochastic_system(model.variables, std::move(initial_state), std::move(step),
                                model.dt, model.horizon);
}

}  // namespace tolvar
