#include "noise/lifting.hpp"

#include <cmath>
#include <span>
#include <utility>

#include "noise/sample_noise.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

// The first value that is not finite; called only when all_finite said there is one.
[[gnu::noinline]] EngineError first_non_finite(std::span<const double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return EngineError::non_finite("value", v);
  return EngineError::non_finite("value", values.empty() ? 0.0 : values.front());
}

// out = in (+ or *) draws: the draws are written into `out` first and combined in a second pass
// that stays in cache for sample-sized columns, so the draw loop has no branch on the rule.
// `in` and `out` may not overlap unless they are the same span.
Status lift_column(const LiftingEntry& entry, std::span<const double> in, SampleRng& rng,
                   std::span<double> out) {
  sample_noise_column(entry.model, rng, out);
  const std::size_t n = in.size();
  if (entry.interaction == NoiseInteraction::Additive)
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i] + out[i];
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i] * out[i];
  // Finite inputs and a finite result test the same as testing each value as it is made,
  // without a branch per value.
  if (!all_finite(out)) return fail(first_non_finite(out));
  return {};
}

}  // namespace

void register_noise(LiftingRegistry& registry, std::string_view variable, NoiseModel model,
                    NoiseInteraction interaction) {
  LiftingEntry entry{std::move(model), interaction};
  auto it = registry.entries.find(variable);
  if (it != registry.entries.end())
    it->second = std::move(entry);
  else
    registry.entries.emplace(std::string(variable), std::move(entry));
}

std::vector<std::string> registry_variables(const LiftingRegistry& registry) {
  std::vector<std::string> names;
  names.reserve(registry.entries.size());
  for (const auto& [name, entry] : registry.entries) names.push_back(name);
  return names;
}

// The registry and the trace share the name order, so walking the registry visits the trace's
// registered signals in the trace's order; registered names the trace lacks draw nothing.
Status lift_trace(const LiftingRegistry& registry, const Trace& trace, SampleRng& rng,
                  Trace& output) {
  for (const auto& [name, entry] : registry.entries) {
    const std::vector<double>* in = trace.lookup(name);
    if (!in) continue;
    auto target = output.signals.find(name);
    if (target == output.signals.end()) return fail(EngineError::unknown_variable(name));
    std::vector<double>& out = target->second;
    out.resize(in->size());  // the same length as before: no allocation
    TRY_STATUS(lift_column(entry, *in, rng, out));
    if (out.size() != output.times.size())
      return fail(EngineError::length_mismatch(name, output.times.size(), out.size()));
  }
  return {};
}

Result<Trace> lift_with_seed(const LiftingRegistry& registry, const Trace& trace,
                             std::uint64_t seed) {
  SampleRng rng = rng_from_seed(seed);
  TRY_STATUS(validate_times(trace.times));
  Trace lifted = make_trace(trace.times);
  for (const auto& [name, values] : trace.signals) {
    auto entry = registry.entries.find(name);
    if (entry == registry.entries.end()) {
      TRY_STATUS(add_finite_signal(lifted, name, values));
      continue;
    }
    std::vector<double> out(values.size());
    TRY_STATUS(lift_column(entry->second, values, rng, out));
    TRY_STATUS(poll_stop());
    TRY_STATUS(add_finite_signal(lifted, name, std::move(out)));
  }
  return lifted;
}

}  // namespace tolvar
