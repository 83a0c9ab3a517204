/*
 * Estimates a rare violation probability by multilevel splitting. It plans the problem, builds the
 * device pipelines and buffers, and runs one roll pass for the starting values. The host's round
 * loop then calls back for each resample pass. A failure in any step returns through TRY as the
 * call's error.
 */
#include "gpu/gpu_splitting.hpp"

#include <limits>

#include "gpu/splitting_pipelines.hpp"
#include "gpu/splitting_plan.hpp"
#include "gpu/splitting_schedule.hpp"

namespace tolvar::gpu {

Result<GpuSplittingEstimate> gpu_splitting_estimate(const FormulaNode& formula,
                                                    const SimModel& model,
                                                    const RareEventConfig& config) {
  const SplittingPlan plan = TRY(plan_gpu_splitting(formula, model, config));
  const SplittingPipelines pipelines = TRY(setup_splitting_pipelines(plan));
  const SplittingBuffers buffers = TRY(create_splitting_buffers(pipelines, plan));

  // check_splitting_kernel bounds N and W to 32 bits.
  const auto particles = static_cast<std::uint32_t>(plan.particles);
  const auto window = static_cast<std::uint32_t>(plan.window);
  // The roll pass starts the particles with round 0, a level of minus infinity and an empty
  // assignment, and returns the floats z that the rounds begin from.
  std::vector<float> z =
      TRY(run_splitting_pass(pipelines, buffers, pipelines.roll,
                             splitting_params_bytes(particles, window, plan.seed, 0,
                                                    -std::numeric_limits<float>::infinity()),
                             {}));
  // Every call reuses the pipelines and buffers captured by reference, with the round, level and
  // survivor assignment the host loop chose.
  const ResamplePass resample = [&](std::span<const std::uint32_t> assignment, std::uint32_t round,
                                    float level) {
    return run_splitting_pass(pipelines, buffers, pipelines.resample,
                              splitting_params_bytes(particles, window, plan.seed, round, level),
                              assignment);
  };
  const SplittingOutcome outcome =
      TRY(run_splitting_rounds(std::move(z), plan.margin, plan.seed, resample));
  // The particle count comes from the plan at 64 bits, not from the narrowed copy.
  return GpuSplittingEstimate{outcome.violation_probability, plan.particles, outcome.levels};
}

}  // namespace tolvar::gpu
