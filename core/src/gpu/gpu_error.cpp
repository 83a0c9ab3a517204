/*
 * Turns a GpuError into the EngineError the caller reports, choosing the message by kind.
 */
#include "gpu/gpu_error.hpp"

#include <fmt/format.h>

namespace tolvar::gpu {

EngineError gpu_error_to_engine(const GpuError& error) {
  // The device's detail goes after a colon only when there is one, e.g. "the GPU device request
  // failed: lost".
  const auto with_detail = [&](const char* what) {
    return error.detail.empty() ? std::string(what) : fmt::format("{}: {}", what, error.detail);
  };
  switch (error.kind) {
    case GpuErrorKind::NoAdapter:
      return EngineError::gpu_run("no GPU adapter is available");
    case GpuErrorKind::DeviceRequest:
      return EngineError::gpu_run(with_detail("the GPU device request failed"));
    case GpuErrorKind::Readback:
      return EngineError::gpu_run(with_detail("reading the results back from the GPU failed"));
    case GpuErrorKind::ShaderCompile:
      return EngineError::gpu_run(with_detail("the GPU refused the generated shader"));
    case GpuErrorKind::TooManySamples:
      return EngineError::gpu_run("more samples than the GPU tiles can address");
    // Here the detail is the family name rather than device text, so it sits inside the sentence.
    case GpuErrorKind::NoGpuSampler:
      return EngineError::gpu_run(fmt::format(
          "the {} noise family has no GPU sampler; this runs on the CPU", error.detail));
    case GpuErrorKind::Stopped:
      return EngineError::stopped();
  }
  // Only a kind outside the seven enumerators reaches this line.
  return EngineError::gpu_run("unknown GPU failure");
}

}  // namespace tolvar::gpu
