#pragma once
// The fixed texts of the fixed-sample counting module; `$0` and `$1` in the kernels are the
// array sizes (atemporal: the variable count twice; temporal: L, then V).
#include <string_view>

namespace tolvar::gpu {

extern const std::string_view kHeader;
extern const std::string_view kRandomLibrary;
extern const std::string_view kDrawResidual;
extern const std::string_view kTimesBinding;
extern const std::string_view kAtemporalKernel;
extern const std::string_view kTemporalKernel;
extern const std::string_view kReductionKernel;

}  // namespace tolvar::gpu
