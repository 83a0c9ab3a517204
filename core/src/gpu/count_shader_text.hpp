#pragma once
// The fixed texts of the fixed-sample counting module.
#include <cstddef>
#include <string>

namespace tolvar::gpu {

// The parameters and buffers every fixed-sample shader binds.
std::string count_preamble();
// The trace times, bound only by the temporal module, after the others.
std::string times_binding();
// `simulation_kernel` over the state of `variables` values, after the `noisy_value` it draws
// them with.
std::string atemporal_kernel(std::size_t variables);
// The same over a trace of L samples of V variables.
std::string temporal_kernel(std::size_t samples, std::size_t variables);
// `reduce_count_kernel`: the counts of each workgroup's outcomes.
std::string reduction_kernel();

}  // namespace tolvar::gpu
