/*
 * Builds a SplittingPlan from a probabilistic formula, a simulation model and a rare-event config,
 * before any device is involved. plan_gpu_splitting runs its checks in a fixed order, and each one
 * returns its EngineError at once: the formula's shape, the particle count, the noise samplers,
 * the private cells, the module and finally the kernel's bounds. The window, the noise slots and
 * the module's width must all exist before splitting_loop_bound can run. check_splitting_kernel
 * then reads the finished plan.
 */
#include "gpu/splitting_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "gpu/count_module.hpp"
#include "gpu/shader_library.hpp"
#include "gpu/sim_lowering.hpp"
#include "gpu/splitting_bounds.hpp"
#include "util/number_text.hpp"
#include "util/saturating.hpp"
#include "util/tree_walk.hpp"

namespace tolvar::gpu {
namespace {

// Rejects the formula in this order: not probabilistic, inner node not an always, always window
// starting after 0, temporal predicate. formula.left and inner.left are dereferenced as given, so
// each node must have its operand.
Status check_shape(const FormulaNode& formula) {
  if (formula.kind != FormulaKind::Probabilistic) return fail(EngineError::not_probabilistic());
  const FormulaNode& inner = *formula.left;
  if (inner.kind != FormulaKind::Always)
    return fail(EngineError::transpile(
        "the GPU splitter needs an always-shaped inner formula; run check_rare_event on the CPU"));
  if (inner.interval.lower > 0)
    return fail(EngineError::transpile(
        fmt::format("the GPU splitter needs an always window starting at 0, got lower bound {}; "
                    "run check_rare_event on the CPU",
                    number_text(inner.interval.lower))));
  if (formula_is_temporal(*inner.left))
    return fail(EngineError::transpile(
        "the GPU splitter needs an atemporal inner predicate; run check_rare_event on the CPU"));
  return {};
}

Result<std::vector<float>> noise_slots(const SimModel& model) {
  // Keeps at least one zeroed slot even when the model has no noise. Float 0 of slot s holds the
  // family code and its parameters start at float 2, so float 1 stays zero. For example, source 1
  // writes its code at kNoiseSlotFloats and its parameters from kNoiseSlotFloats + 2.
  std::vector<float> slots(kNoiseSlotFloats * std::max<std::size_t>(1, model.noise.size()), 0.0f);
  for (std::size_t s = 0; s < model.noise.size(); ++s) {
    const GpuResult<NoiseSlot> slot = gpu_noise_slot(model.noise[s]);
    // One sampler the device cannot draw fails the whole plan, with the converted engine error.
    if (!slot) return fail(gpu_error_to_engine(slot.error()));
    slots[kNoiseSlotFloats * s] = slot->code;
    std::copy(slot->params.begin(), slot->params.end(), slots.begin() + kNoiseSlotFloats * s + 2);
  }
  return slots;
}

// The loop iterations of the draws of `expressions`, every Noise occurrence counted: the
// sampler's own loops, and one iteration of the function's draw loop each when it has one.
std::uint64_t draw_loops(const std::vector<SimExpr>& expressions, const std::vector<float>& slots) {
  // With a single draw there is no draw loop to count. Two or more draws add one iteration each:
  // three Noise occurrences start the total at 3, and one occurrence starts it at 0.
  const std::uint64_t draws = noise_occurrences(expressions);
  std::uint64_t total = draws >= 2 ? draws : 0;
  for (const SimExpr& expr : expressions)
    walk_post_order(*expr, &sim_operands, [&](const SimExprNode& node) {
      if (node.kind == SimExprKind::Noise)
        total = saturating_add(total,
                               draw_loop_iterations(slots.data() + kNoiseSlotFloats * node.index));
    });
  return total;
}

}  // namespace

std::uint64_t splitting_window(std::optional<double> upper, double dt, std::uint64_t horizon) {
  // Without an upper bound every step up to the horizon is in the window, plus step 0.
  if (!upper) return saturating_add(horizon, 1);
  // Past 2^28 steps no run can address the window (N >= 16, so N*W passes 2^32), and counting
  // on could take hours: the quotient then stands in for the running sum.
  constexpr std::uint64_t kExactSteps = std::uint64_t{1} << 28;
  std::uint64_t window = 1;
  double time = 0;
  // Time grows by repeated addition rather than k*dt, so the count follows the running sum. With
  // upper 0.3 and dt 0.1, the third addition gives 0.30000000000000004 > 0.3, so the window is 3
  // (steps 0, 1 and 2).
  for (std::uint64_t k = 1; k <= horizon; ++k) {
    time += dt;
    if (time > *upper) return window;
    if (++window > kExactSteps) {
      // From here the window comes from floor(upper/dt) + 1, capped at horizon + 1. An upper bound
      // that covers the whole horizon gives horizon + 1.
      const double steps = std::floor(*upper / dt);
      return steps >= static_cast<double>(horizon) ? saturating_add(horizon, 1)
                                                   : static_cast<std::uint64_t>(steps) + 1;
    }
  }
  return window;
}

std::uint64_t splitting_loop_bound(std::uint64_t window, std::uint64_t width,
                                   std::uint64_t init_draws, std::uint64_t step_draws) {
  // One pass over the window: each step's iteration and its loop over the slots.
  const std::uint64_t walk = saturating_mul(window, saturating_add(width, 1));
  // A window of 0 yields 0 steps instead of wrapping window - 1.
  const std::uint64_t steps = saturating_mul(window > 0 ? window - 1 : 0, step_draws);
  const std::uint64_t roll =
      saturating_add(saturating_add(kPhiloxRounds, init_draws), saturating_add(walk, steps));
  // Scan, copy and continue, plus loading the state at the crossing.
  const std::uint64_t resample = saturating_add(saturating_add(kPhiloxRounds, width),
                                                saturating_add(saturating_mul(3, walk), steps));
  // For example, with W = 4, width 2, init_draws 1 and step_draws 0: walk = 12, roll =
  // kPhiloxRounds + 13 and resample = kPhiloxRounds + 38.
  return std::max(roll, resample);
}

Result<SplittingPlan> plan_gpu_splitting(const FormulaNode& formula, const SimModel& model,
                                         const RareEventConfig& config) {
  TRY_STATUS(check_shape(formula));
  if (config.particles < kMinSplittingParticles)
    return fail(
        EngineError::invalid_config(fmt::format("at least {} particles are required, got {}",
                                                kMinSplittingParticles, config.particles),
                                    "gpu splitting"));
  const FormulaNode& always = *formula.left;
  SplittingPlan plan;
  plan.particles = config.particles;
  plan.window = splitting_window(always.interval.upper, model.dt, model.horizon);
  // Only the seed's low 32 bits reach the kernels, so two seeds that differ only above bit 31 give
  // the same run.
  plan.seed = static_cast<std::uint32_t>(config.seed);
  plan.margin = static_cast<float>(config.margin);
  plan.noise_params = TRY(noise_slots(model));
  // Private memory is checked from variable and draw counts alone, before building the module.
  TRY_STATUS(check_splitting_private_cells(splitting_private_cells(
      model.variables.size(), noise_occurrences(model.init), noise_occurrences(model.advance))));
  plan.module = TRY(build_splitting_module(model, *always.left));
  // Needs the module's width, so this step must follow build_splitting_module.
  plan.loop_iterations = splitting_loop_bound(plan.window, plan.module.width,
                                              draw_loops(model.init, plan.noise_params),
                                              draw_loops(model.advance, plan.noise_params));
  // Runs last because it checks the complete plan, including loop_iterations.
  TRY_STATUS(check_splitting_kernel(plan));
  return plan;
}

}  // namespace tolvar::gpu
