#pragma once
// Everything a GPU splitting run decides before it asks for an adapter: the formula's shape,
// the particle count, the window, the noise slots and the checked module. Its errors therefore
// appear on machines without a GPU too.
#include <cstdint>
#include <optional>
#include <vector>

#include "formula/formula.hpp"
#include "gpu/splitting_module.hpp"
#include "probability/settings.hpp"
#include "stochastic/sim_model.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

inline constexpr std::uint64_t kMinSplittingParticles = 16;

struct SplittingPlan {
  SplittingModule module;
  std::uint64_t particles = 0;  // N
  std::uint64_t window = 0;     // W: the steps of every particle's window, step 0 included
  std::uint32_t seed = 0;       // the low 32 bits of the configured seed
  float margin = 0;
  std::vector<float> noise_params;  // eight floats per model noise source, at least one slot
  // The most loop iterations one invocation of either kernel can run (see splitting_loop_bound).
  std::uint64_t loop_iterations = 0;
};

// P op p (always[0, b](psi)) with psi atemporal over `model`, in the order: P, always, lower
// bound 0, atemporal psi, at least 16 particles, noise samplers, private memory, module, then
// the kernel's index space, workgroups and loop iterations (splitting_bounds.hpp).
Result<SplittingPlan> plan_gpu_splitting(const FormulaNode& formula, const SimModel& model,
                                         const RareEventConfig& config);

// W: 1 + the steps k in 1..=horizon whose time k*dt, summed one dt at a time, is at most
// `upper`; horizon + 1 without an upper bound.
std::uint64_t splitting_window(std::optional<double> upper, double dt, std::uint64_t horizon);

// The bound on all loop iterations of one kernel invocation (saturating): the ten Philox rounds,
// the loops over the window and the slots (the resample kernel scans, copies and continues a
// window), and the draws' own loops, `init_draws` once and `step_draws` per step.
std::uint64_t splitting_loop_bound(std::uint64_t window, std::uint64_t width,
                                   std::uint64_t init_draws, std::uint64_t step_draws);

}  // namespace tolvar::gpu
