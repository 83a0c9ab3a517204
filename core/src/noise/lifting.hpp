#pragma once
// Lifting: one random realisation of what the sensors of a recorded trace might have read.
// Every sample of a signal with a registered noise model is combined with a fresh draw from
// that model; every other signal is copied. The generator is read signal by signal in name
// order and, within a signal, sample by sample, so a realisation depends on nothing but the
// registry, the trace and the generator it was given.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "noise/noise_model.hpp"
#include "random/sample_rng.hpp"
#include "signal/trace.hpp"
#include "util/result.hpp"

namespace tolvar {

// How a draw d combines with a reading v.
enum class NoiseInteraction : std::uint8_t {
  Additive = 0,        // v + d
  Multiplicative = 1,  // v * d
};

struct LiftingEntry {
  NoiseModel model;
  NoiseInteraction interaction = NoiseInteraction::Additive;
};

// Per-variable noise, in the byte order of the names (the order traces keep their signals in,
// so both are walked in one order). Any string is a name, the empty one too.
struct LiftingRegistry {
  std::map<std::string, LiftingEntry, std::less<>> entries;
};

// Inserts the entry, replacing one of the same name.
void register_noise(LiftingRegistry& registry, std::string_view variable, NoiseModel model,
                    NoiseInteraction interaction);
std::vector<std::string> registry_variables(const LiftingRegistry& registry);

// The per-sample step of the ensemble loops: `output` is the caller's copy of `trace` (its
// scratch buffer, reused from sample to sample); the values of every registered signal are
// replaced in place, reusing their storage. Times are not checked again and unregistered
// signals are left as they are. Fails on the first lifted value that is not finite.
Status lift_trace(const LiftingRegistry& registry, const Trace& trace, SampleRng& rng,
                  Trace& output);

// One realisation as a new trace, with the generator of `seed`; the times are checked again as
// a new trace's times are.
Result<Trace> lift_with_seed(const LiftingRegistry& registry, const Trace& trace,
                             std::uint64_t seed);

}  // namespace tolvar
