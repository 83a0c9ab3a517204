#pragma once
// What the splitting kernels may hold and run, decided from the plan alone, before any device
// work and on machines without a GPU too: private memory per particle, the u32 index space of
// the trajectory buffer, the workgroups of one dispatch and the loop iterations of one
// invocation. The module's size is bounded where it is built.
#include <cstdint>

#include "util/result.hpp"

namespace tolvar::gpu {

struct SplittingPlan;

// Floats one invocation keeps: three copies of the `width`-float state, and the draws and slots
// of `init_state` and `advance`, whose draw loops make `init_draws` and `step_draws` draws (a
// function that draws once calls the sampler in place and keeps no list).
std::uint64_t splitting_private_cells(std::uint64_t width, std::uint64_t init_draws,
                                      std::uint64_t step_draws);

Status check_splitting_private_cells(std::uint64_t cells);

// The index space, the workgroups and the loop iterations, in that order.
Status check_splitting_kernel(const SplittingPlan& plan);

}  // namespace tolvar::gpu
