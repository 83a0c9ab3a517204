#pragma once
// A stochastic model in the form the processor estimators consume: variable names, a time step,
// a number of steps, and two opaque functions, one drawing an initial state and one drawing the
// state that follows a given one. The functions only read what they captured, so one system may
// be stepped from several threads at once as long as each run has its own generator.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "random/random_source.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar {

// Each function writes the state it draws into its last argument, replacing what was there, so
// a caller stepping many times reuses one buffer (never the one `previous` views). A system built
// from a SimModel always writes one value per variable; callers of other systems take the length as
// it comes.
using InitialStateFunction = std::function<void(RandomSource& rng, std::vector<double>& state)>;
using StepFunction = std::function<void(std::span<const double> previous, double t,
                                        RandomSource& rng, std::vector<double>& next)>;

struct StochasticSystem {
  std::vector<std::string> variables;  // at least one, pairwise distinct
  InitialStateFunction initial_state;
  StepFunction step;
  double dt = 1;              // finite and positive
  std::uint64_t horizon = 1;  // at least 1
};

// The checks a system's settings pass, in this order, each failure EngineError::InvalidConfig
// of `subject`: dt finite and positive, horizon not 0, at least one variable, no name twice.
Status validate_system_settings(const std::vector<std::string>& variables, double dt,
                                std::uint64_t horizon, const char* subject);

Result<StochasticSystem> make_stochastic_system(std::vector<std::string> variables,
                                                InitialStateFunction initial_state,
                                                StepFunction step, double dt,
                                                std::uint64_t horizon);

// The system whose functions evaluate the model's init and advance expressions in variable
// order, each function over its own copy of the noise sources.
Result<StochasticSystem> stochastic_system_from_model(const SimModel& model);

}  // namespace tolvar
