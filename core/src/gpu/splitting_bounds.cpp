/*
 * Checks a splitting plan's private memory, index space, workgroups and loop iterations against
 * fixed limits, using only plan numbers so no device is needed.
 */
#include "gpu/splitting_bounds.hpp"

#include <fmt/format.h>

#include "gpu/shader_library.hpp"
#include "gpu/splitting_plan.hpp"
#include "util/limits.hpp"
#include "util/saturating.hpp"

namespace tolvar::gpu {
namespace {

// Two or more draws keep a `draws` array and a `slots` array of that length; a single draw keeps
// neither, so 3 draws cost 6 cells and 1 costs 0.
std::uint64_t listed_draws(std::uint64_t draws) { return draws >= 2 ? 2 * draws : 0; }

}  // namespace

std::uint64_t splitting_private_cells(std::uint64_t width, std::uint64_t init_draws,
                                      std::uint64_t step_draws) {
  // Width 4 with 1 init draw and 3 step draws gives 12 + 0 + 6 = 18. Saturation turns overflow
  // into the maximum, which still fails the check.
  return saturating_add(saturating_mul(3, width),
                        saturating_add(listed_draws(init_draws), listed_draws(step_draws)));
}

Status check_splitting_private_cells(std::uint64_t cells) {
  if (cells <= limits::kMaxSplittingPrivateCells) return {};
  return fail(EngineError::transpile(fmt::format(
      "the splitting kernels would keep {} floats per particle in private memory, past the limit "
      "of {}; use fewer model variables or fewer noise draws in `init` and `advance`",
      cells, limits::kMaxSplittingPrivateCells)));
}

Status check_splitting_kernel(const SplittingPlan& plan) {
  const std::uint64_t n = plan.particles, w = plan.window, d = plan.module.width;
  std::uint64_t nw = 0, cells = 0;
  // The kernel indexes with u32, so n·w·d must fit it; the overflow builtins catch products that
  // wrap even in 64 bits.
  if (__builtin_mul_overflow(n, w, &nw) || __builtin_mul_overflow(nw, d, &cells) ||
      cells > 4294967295ull)
    return fail(EngineError::gpu_run(
        fmt::format("a splitting buffer of {} particles by {} steps by {} variables exceeds the "
                    "u32 index space the kernel addresses; reduce particles or the window",
                    n, w, d)));
  // For example, 1000 particles give 4 groups of 256.
  const std::uint64_t groups = workgroups_for(n);
  if (groups > limits::kMaxGpuWorkgroups)
    return fail(EngineError::gpu_run(
        fmt::format("a splitting run of {} particles needs {} workgroups, past the {} the device "
                    "dispatches per dimension; reduce particles",
                    n, groups, limits::kMaxGpuWorkgroups)));
  if (plan.loop_iterations > limits::kMaxGpuLoopIterations)
    return fail(EngineError::gpu_run(fmt::format(
        "a splitting kernel over {} steps by {} variables may loop {} times in one invocation, "
        "past the limit of {} for any device; shorten the window or the model's draw loops",
        w, d, plan.loop_iterations, limits::kMaxGpuLoopIterations)));
  return {};
}

}  // namespace tolvar::gpu
