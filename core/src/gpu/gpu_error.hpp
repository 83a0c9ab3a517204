#pragma once
// How a GPU run fails before its failure becomes an engine error. The fixed-sample path
// discards these (the processor then runs); only a missing sampler ever reaches the user.
#include <cstdint>
#include <expected>
#include <string>

#include "util/engine_error.hpp"
#include "util/outcome.hpp"

namespace tolvar::gpu {

enum class GpuErrorKind : std::uint8_t {
  NoAdapter = 0,
  DeviceRequest = 1,
  Readback = 2,
  ShaderCompile = 3,
  TooManySamples = 4,
  NoGpuSampler = 5,
  Stopped = 6,  // the call was asked to stop between two device runs
};

struct GpuError {
  GpuErrorKind kind;
  std::string detail;  // NoGpuSampler: the family name; otherwise what the device said, if anything
};

template <class T>
using GpuResult = Outcome<T, GpuError>;

inline std::unexpected<GpuError> gpu_fail(GpuErrorKind kind, std::string detail = {}) {
  return std::unexpected(GpuError{kind, std::move(detail)});
}

// EngineError::GpuRun holding the kind's message.
EngineError gpu_error_to_engine(const GpuError& error);

}  // namespace tolvar::gpu
