#pragma once
// The fixed texts of the fixed-sample counting module; `$0` and `$1` in the kernels are the
// array sizes (atemporal: the variable count twice; temporal: L, then V).
#include <string>
#include <string_view>

namespace tolvar::gpu {

// The parameters and buffers every fixed-sample shader binds.
std::string count_preamble();
// The trace times, bound only by the temporal module, after the others.
std::string times_binding();
extern const std::string_view kAtemporalKernel;
extern const std::string_view kTemporalKernel;
extern const std::string_view kReductionKernel;

}  // namespace tolvar::gpu
