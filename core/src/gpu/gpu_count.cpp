#include "gpu/gpu_count.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "gpu/address_headroom.hpp"
#include "gpu/bounded_values.hpp"
#include "gpu/check_wgsl.hpp"
#include "gpu/count_agreement.hpp"
#include "gpu/count_module.hpp"
#include "gpu/count_tiles.hpp"
#include "gpu/formula_lowering.hpp"
#include "gpu/gpu_noise_family.hpp"
#include "gpu/shader_library.hpp"
#include "util/limits.hpp"

namespace tolvar::gpu {
namespace {

using Decline = std::unexpected<CountDecline>;

// One noise slot per variable; a variable without noise keeps an all-zero slot.
Outcome<std::vector<float>, CountDecline> noise_block(const std::vector<std::string>& variables,
                                                      const LiftingRegistry& registry) {
  std::vector<float> block(kNoiseSlotFloats * variables.size(), 0.0f);
  for (std::size_t s = 0; s < variables.size(); ++s) {
    const auto entry = registry.entries.find(variables[s]);
    if (entry == registry.entries.end()) continue;
    const GpuResult<NoiseSlot> slot = gpu_noise_slot(entry->second.model);
    if (!slot) return Decline(CountDecline::NoGpuSampler);
    if (!noise_agrees(entry->second.model)) return Decline(CountDecline::NoiseDisagrees);
    float* out = block.data() + kNoiseSlotFloats * s;
    out[0] = slot->code;
    out[1] = entry->second.interaction == NoiseInteraction::Multiplicative ? 1.0f : 0.0f;
    std::copy(slot->params.begin(), slot->params.end(), out + 2);
  }
  return block;
}

std::uint64_t draws_per_realisation(const std::vector<float>& noise) {
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < noise.size(); b += kNoiseSlotFloats)
    if (gpu_family_of(noise[b]) != GpuNoiseFamily::None)
      total += draw_loop_iterations(noise.data() + b);
  return total;
}

// The bound on every loop iteration one simulation invocation can run, summed over all its
// loops (nested loops multiply): the ten Philox rounds that seed it; the kernel's loop over the
// variables (times the L samples when temporal); the draws' own loops, once per noisy variable
// (per noisy cell when temporal); and, when temporal, at most L + L^2 for every node of the
// evaluation (a window or until node runs an inner loop over the samples for each sample).
// Unbounded-looking terms stay small because the temporal limits (L <= 512, V * L and
// nodes * L <= 8192) hold before this is computed.
std::uint64_t simulation_loop_bound(std::uint64_t variables, std::uint64_t samples,
                                    std::uint64_t nodes, std::uint64_t draw_loops, bool temporal) {
  if (!temporal) return kPhiloxRounds + variables + draw_loops;
  return kPhiloxRounds + samples + samples * variables + samples * draw_loops +
         nodes * (samples + samples * samples);
}

// The values as 32-bit floats, followed by their conversion bounds; a value past the bounded
// range declines.
Outcome<std::vector<float>, CountDecline> base_state_of(std::span<const double> values) {
  std::vector<float> state(2 * values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!value_fits(values[k])) return Decline(CountDecline::ValueOutOfRange);
    state[k] = static_cast<float>(values[k]);
    state[values.size() + k] = static_cast<float>(conversion_bound(values[k]));
  }
  return state;
}

// A module within the shader size limit that the checker accepts.
Outcome<void, CountDecline> check_module(const std::string& wgsl) {
  if (wgsl.size() > limits::kMaxGpuShaderBytes) return Decline(CountDecline::TooLarge);
  if (!check_wgsl(wgsl)) return Decline(CountDecline::Checker);
  return {};
}

Outcome<CountRun, CountDecline> prepare_temporal(const FormulaNode& phi, const Trace& trace,
                                                 const std::vector<std::string>& variables,
                                                 CountRun run) {
  const std::size_t samples = trace.length();
  const std::size_t v = variables.size();
  if (samples == 1) return Decline(CountDecline::SingleSample);
  if (samples > limits::kMaxGpuTemporalSamples) return Decline(CountDecline::TooManySamples);
  if (v * samples > limits::kMaxGpuPrivateCells) return Decline(CountDecline::TooManyCells);
  TemporalLowering lowering{.samples = static_cast<std::uint32_t>(samples), .variables = variables};
  Result<std::string> root = lower_temporal_wgsl(lowering, phi);
  if (!root) return Decline(CountDecline::Lowering);
  // L <= 512, so nodes * L cannot overflow 64 bits.
  if (std::uint64_t{lowering.nodes} * samples > limits::kMaxGpuPrivateCells)
    return Decline(CountDecline::TooManyNodeCells);
  run.wgsl = temporal_count_module(evaluate_temporal_text(lowering, *root), samples, v);
  TRY_STATUS(check_module(run.wgsl));

  std::vector<double> values;
  values.reserve(v * samples);
  for (const std::string& name : variables) {
    const std::vector<double>* signal = trace.lookup(name);
    if (signal == nullptr || signal->size() != samples) return Decline(CountDecline::MissingSignal);
    values.insert(values.end(), signal->begin(), signal->end());
  }
  Outcome<std::vector<float>, CountDecline> state = base_state_of(values);
  if (!state) return Decline(state.error());
  run.base_state = std::move(*state);
  for (double t : trace.times) {
    const auto narrow = static_cast<float>(t);
    if (static_cast<double>(narrow) != t) return Decline(CountDecline::InexactTime);
    run.times.push_back(narrow);
  }
  if (!windows_select_as_processor(phi, trace.times)) return Decline(CountDecline::WindowTimes);
  run.temporal = true;
  run.loop_iterations = simulation_loop_bound(v, samples, lowering.nodes,
                                              draws_per_realisation(run.noise_params), true);
  return run;
}

Outcome<CountRun, CountDecline> prepare_atemporal(const FormulaNode& phi, const Trace& trace,
                                                  const std::vector<std::string>& variables,
                                                  CountRun run) {
  // The kernel keeps the state, one float per variable, in private memory.
  if (variables.size() > limits::kMaxGpuPrivateCells) return Decline(CountDecline::TooManyCells);
  Result<std::string> evaluate = evaluate_formula_text(phi, variables);
  if (!evaluate) return Decline(CountDecline::Lowering);
  run.wgsl = atemporal_count_module(*evaluate, variables.size());
  TRY_STATUS(check_module(run.wgsl));
  std::vector<double> values;
  for (const std::string& name : variables) {
    const std::vector<double>* signal = trace.lookup(name);
    if (signal == nullptr || signal->empty()) return Decline(CountDecline::MissingSignal);
    values.push_back(signal->front());
  }
  Outcome<std::vector<float>, CountDecline> state = base_state_of(values);
  if (!state) return Decline(state.error());
  run.base_state = std::move(*state);
  run.loop_iterations =
      simulation_loop_bound(variables.size(), 1, 0, draws_per_realisation(run.noise_params), false);
  return run;
}

}  // namespace

Outcome<CountRun, CountDecline> prepare_count_run(const FormulaNode& phi, const Trace& trace,
                                                  const LiftingRegistry& registry) {
  const std::vector<std::string> variables = formula_variables(phi);
  CountRun run;
  Outcome<std::vector<float>, CountDecline> noise = noise_block(variables, registry);
  if (!noise) return Decline(noise.error());
  run.noise_params = std::move(*noise);
  if (!literals_fit(phi)) return Decline(CountDecline::ValueOutOfRange);
  CountRun prepared =
      TRY(formula_is_temporal(phi) ? prepare_temporal(phi, trace, variables, std::move(run))
                                   : prepare_atemporal(phi, trace, variables, std::move(run)));
  if (prepared.loop_iterations > limits::kMaxGpuLoopIterations)
    return Decline(CountDecline::TooManyLoops);
  return prepared;
}

namespace {

std::optional<std::uint64_t> count_on_device(const FormulaNode& phi, const Trace& trace,
                                             const LiftingRegistry& registry, std::uint64_t n,
                                             std::uint64_t seed) {
  const Outcome<CountRun, CountDecline> run = prepare_count_run(phi, trace, registry);
  if (!run || !gpu_has_address_room()) return std::nullopt;
  std::optional<AdapterRun> adapter = gpu_adapter();
  if (!adapter) return std::nullopt;
  // A software adapter stops an invocation's loops early without any error, which would
  // silently change the robustness values; the processor counts such runs instead.
  if (adapter->type == WGPUAdapterType_CPU &&
      run->loop_iterations > limits::kSoftwareGpuLoopIterations)
    return std::nullopt;
  GpuResult<GpuPipelines> pipelines =
      setup_count_pipelines(std::move(*adapter), run->wgsl, run->temporal);
  if (!pipelines) return std::nullopt;
  const CountInputs inputs{run->base_state, run->noise_params, run->times};
  if (!count_buffers_fit(pipelines->run.limits, inputs, n)) return std::nullopt;
  const GpuResult<CountTotals> totals = run_count_tiles(*pipelines, inputs, n, seed);
  if (!totals && totals.error().kind == GpuErrorKind::Stopped)
    set_aside_busy_device(std::move(pipelines->run));
  if (!totals || !count_stands(*totals, n)) return std::nullopt;
  return totals->successes;
}

}  // namespace

std::optional<std::uint64_t> gpu_count_successes(const FormulaNode& phi, const Trace& trace,
                                                 const LiftingRegistry& registry, std::uint64_t n,
                                                 std::uint64_t seed) {
  // Memory the GPU branch cannot get is one more way for it to fail: the processor counts.
  try {
    return count_on_device(phi, trace, registry, n, seed);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::gpu
