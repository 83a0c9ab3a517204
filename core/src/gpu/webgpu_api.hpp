#pragma once
// The WebGPU entry points the GPU paths call, resolved from wgpu-native at run time. The module
// must load and work on machines without the library, so nothing links against it: the first
// use opens it with dlopen and resolves every entry point; a missing library or symbol leaves
// the table absent, which every caller reads as "no GPU".
#include <webgpu.h>
#include <wgpu.h>

#include <functional>
#include <optional>
#include <string>

namespace tolvar::gpu {

// Every entry point used, one line each. Entry points that this library implements as a
// process abort ("not implemented": waiting on futures, compilation info, asynchronous pipeline
// creation, map state, label setters, wgpuGetProcAddress) are deliberately absent.
#define TOLVAR_WEBGPU_ENTRY_POINTS(X)         \
  X(wgpuCreateInstance)                       \
  X(wgpuInstanceRequestAdapter)               \
  X(wgpuInstanceProcessEvents)                \
  X(wgpuInstanceRelease)                      \
  X(wgpuAdapterGetInfo)                       \
  X(wgpuAdapterInfoFreeMembers)               \
  X(wgpuAdapterRequestDevice)                 \
  X(wgpuAdapterRelease)                       \
  X(wgpuDeviceGetLimits)                      \
  X(wgpuDeviceGetQueue)                       \
  X(wgpuDevicePushErrorScope)                 \
  X(wgpuDevicePopErrorScope)                  \
  X(wgpuDeviceCreateShaderModule)             \
  X(wgpuDeviceCreateBindGroupLayout)          \
  X(wgpuDeviceCreatePipelineLayout)           \
  X(wgpuDeviceCreateComputePipeline)          \
  X(wgpuDeviceCreateBuffer)                   \
  X(wgpuDeviceCreateBindGroup)                \
  X(wgpuDeviceCreateCommandEncoder)           \
  X(wgpuDevicePoll)                           \
  X(wgpuDeviceRelease)                        \
  X(wgpuQueueWriteBuffer)                     \
  X(wgpuQueueSubmit)                          \
  X(wgpuQueueRelease)                         \
  X(wgpuCommandEncoderBeginComputePass)       \
  X(wgpuCommandEncoderCopyBufferToBuffer)     \
  X(wgpuCommandEncoderFinish)                 \
  X(wgpuCommandEncoderRelease)                \
  X(wgpuCommandBufferRelease)                 \
  X(wgpuComputePassEncoderSetPipeline)        \
  X(wgpuComputePassEncoderSetBindGroup)       \
  X(wgpuComputePassEncoderDispatchWorkgroups) \
  X(wgpuComputePassEncoderEnd)                \
  X(wgpuComputePassEncoderRelease)            \
  X(wgpuBufferMapAsync)                       \
  X(wgpuBufferGetConstMappedRange)            \
  X(wgpuBufferUnmap)                          \
  X(wgpuBufferRelease)                        \
  X(wgpuBindGroupRelease)                     \
  X(wgpuBindGroupLayoutRelease)               \
  X(wgpuPipelineLayoutRelease)                \
  X(wgpuComputePipelineRelease)               \
  X(wgpuShaderModuleRelease)                  \
  X(wgpuSetLogCallback)                       \
  X(wgpuSetLogLevel)

struct WebGpuApi {
#define TOLVAR_WEBGPU_MEMBER(name) decltype(&::name) name = nullptr;
  TOLVAR_WEBGPU_ENTRY_POINTS(TOLVAR_WEBGPU_MEMBER)
#undef TOLVAR_WEBGPU_MEMBER
};

// Where the library file is, asked once at the first load; absent means "no library". The
// Python module sets a locator that reads the installed wgpu package's location.
using LibraryLocator = std::function<std::optional<std::string>()>;
void set_webgpu_library_locator(LibraryLocator locator);

// The resolved table, loading the library on first use; null when the library or any entry
// point is missing. Thread-safe; the answer never changes afterwards.
const WebGpuApi* webgpu_api();

// Opens `path` and resolves every entry point; null on any failure. Exposed for tests.
std::optional<WebGpuApi> load_webgpu_library(const std::string& path);

}  // namespace tolvar::gpu
