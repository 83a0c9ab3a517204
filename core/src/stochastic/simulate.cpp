/*
 * Runs a stochastic system forward into a trace. simulate_system checks the memory that
 * simulation_bytes gives, records the initial state, then alternates recording and stepping until
 * horizon steps are taken. simulate_model builds the system from a model and a seeded generator
 * and hands both to simulate_system.
 */
#include "stochastic/simulate.hpp"

#include <algorithm>

#include "fmt/format.h"
#include "random/sample_rng.hpp"
#include "util/memory_budget.hpp"
#include "util/saturating.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

std::uint64_t simulation_bytes(const StochasticSystem& system) {
  // The times count as one extra column: horizon 100 with 3 variables gives 101 × 4 × 8 = 3232
  // bytes.
  const std::uint64_t columns = saturating_add(system.variables.size(), 1);
  return saturating_mul(saturating_mul(saturating_add(system.horizon, 1), columns),
                        sizeof(double));
}

Result<Trace> simulate_system(const StochasticSystem& system, RandomSource& rng) {
  const std::size_t variables = system.variables.size();
  std::vector<double> state, next;
  system.initial_state(rng, state);
  if (state.size() != variables)
    return fail(EngineError::invalid_config(
        fmt::format("the system emitted {} values but has {} variables", state.size(), variables),
        "stochastic system"));

  // One column per variable and the times, filled step by step.
  require_memory(simulation_bytes(system), "a simulation over a horizon of {} steps",
                 system.horizon);
  const std::size_t samples = system.horizon + 1;  // the bytes of as many fit, so it did not wrap
  std::vector<double> times;
  times.reserve(samples);
  std::vector<NamedColumn> columns(variables);
  for (std::size_t i = 0; i < variables; ++i) {
    columns[i].first = system.variables[i];
    columns[i].second.reserve(samples);
  }
  double t = 0.0;
  for (std::uint64_t k = 0;; ++k) {
    // Step 0 asks too, so a stop already requested ends the run before any step.
    if (k % kSimulationStepsBetweenStopAsks == 0) TRY_STATUS(poll_stop());
    const std::size_t recorded = std::min(state.size(), variables);
    for (std::size_t i = 0; i < recorded; ++i) columns[i].second.push_back(state[i]);
    times.push_back(t);
    // Breaking after recording gives horizon + 1 samples and exactly horizon calls to step.
    if (k == system.horizon) break;
    system.step(state, t, rng, next);
    t += system.dt;
    // The swap makes next's old buffer the output of the following step, so step never writes into
    // the state it reads.
    state.swap(next);
  }
  return build_trace(std::move(times), std::move(columns));
}

Result<Trace> simulate_model(const SimModel& model, std::uint64_t seed) {
  const StochasticSystem system = TRY(stochastic_system_from_model(model));
  SampleRng rng = rng_from_seed(seed);
  SampleRngSource source(rng);
  return simulate_system(system, source);
}

}  // namespace tolvar
