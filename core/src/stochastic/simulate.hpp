#pragma once
// Simulation of stochastic models into traces. Sample 0 is the initial state at time 0; sample
// k + 1 is the step function applied to sample k at time t_k, and t_(k+1) = t_k + dt by repeated
// addition; a trajectory has horizon + 1 samples. The trace is built through the trace checks,
// so a value or time that left the finite range fails the whole simulation.
#include <cstdint>

#include "random/random_source.hpp"
#include "signal/trace.hpp"
#include "stochastic/sim_model.hpp"
#include "stochastic/stochastic_system.hpp"
#include "util/result.hpp"

namespace tolvar {

// Steps a simulation takes between two asks whether the call is to stop (see
// util/stop_request.hpp): a step costs a few hundred nanoseconds, an ask a few tens.
inline constexpr std::uint64_t kSimulationStepsBetweenStopAsks = 64;

// The bytes one trajectory of `system` holds while it is simulated (its times and a column per
// variable), saturated at the largest count.
std::uint64_t simulation_bytes(const StochasticSystem& system);

// Advances the caller's generator, so several runs with one generator continue its stream.
// An initial state of the wrong length fails as an invalid "stochastic system" configuration;
// a step's result is recorded as it comes (its first variable-count values), and a short one
// leaves a column short, which the trace build refuses. A trajectory beyond memory throws
// MemoryRefused before any step.
Result<Trace> simulate_system(const StochasticSystem& system, RandomSource& rng);

// One realisation of a model with the generator of `seed`: the same trace as simulating the
// system built from the model with that generator.
Result<Trace> simulate_model(const SimModel& model, std::uint64_t seed);

}  // namespace tolvar
