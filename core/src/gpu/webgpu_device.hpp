#pragma once
// Blocking wrappers over the WebGPU calls of a compute run: every call returns once the device
// has answered. A run owns its instance, adapter, device and queue; handles release what they
// hold when they go out of scope, in reverse order of creation.
//
// This library aborts the process on a validation error nobody captures, and on submitting an
// invalid command buffer even when one is captured. So a device always carries an
// uncaptured-error callback that records into the run's slot, every creation and encoding sits
// inside validation and out-of-memory error scopes, and nothing is submitted after an error.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/gpu_error.hpp"
#include "gpu/webgpu_api.hpp"
#include "util/outcome.hpp"

namespace tolvar::gpu {

template <class H, auto WebGpuApi::* Release>
class Handle {
 public:
  Handle() = default;
  Handle(const WebGpuApi* api, H handle) : api_(api), handle_(handle) {}
  Handle(Handle&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      api_ = other.api_;
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  H get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void reset() {
    if (handle_ != nullptr) (api_->*Release)(handle_);
    handle_ = nullptr;
  }

 private:
  const WebGpuApi* api_ = nullptr;
  H handle_ = nullptr;
};

using Instance = Handle<WGPUInstance, &WebGpuApi::wgpuInstanceRelease>;
using Adapter = Handle<WGPUAdapter, &WebGpuApi::wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, &WebGpuApi::wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, &WebGpuApi::wgpuQueueRelease>;
using ShaderModule = Handle<WGPUShaderModule, &WebGpuApi::wgpuShaderModuleRelease>;
using BindGroupLayout = Handle<WGPUBindGroupLayout, &WebGpuApi::wgpuBindGroupLayoutRelease>;
using PipelineLayout = Handle<WGPUPipelineLayout, &WebGpuApi::wgpuPipelineLayoutRelease>;
using ComputePipeline = Handle<WGPUComputePipeline, &WebGpuApi::wgpuComputePipelineRelease>;
using Buffer = Handle<WGPUBuffer, &WebGpuApi::wgpuBufferRelease>;
using BindGroup = Handle<WGPUBindGroup, &WebGpuApi::wgpuBindGroupRelease>;
using CommandEncoder = Handle<WGPUCommandEncoder, &WebGpuApi::wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, &WebGpuApi::wgpuCommandBufferRelease>;
using ComputePass = Handle<WGPUComputePassEncoder, &WebGpuApi::wgpuComputePassEncoderRelease>;

inline WGPUStringView string_view_of(std::string_view text) { return {text.data(), text.size()}; }

// An instance and the adapter it offered.
struct AdapterRun {
  const WebGpuApi* api = nullptr;
  Instance instance;
  Adapter adapter;
  WGPUAdapterType type = WGPUAdapterType_Unknown;  // CPU for a software device
};

// A fresh instance over every back end but OpenGL, and its high-performance adapter, or none.
// OpenGL is left out because it changes WGSL's semantics (integer division by zero,
// float-to-integer saturation) and crashes on INT_MIN / -1.
std::optional<AdapterRun> gpu_adapter();

// What the device reported outside any error scope; lives at a fixed address for the callback.
struct UncapturedErrors {
  bool raised = false;
  std::string first_message;
};

struct DeviceRun {
  AdapterRun adapter;
  Device device;
  Queue queue;
  WGPULimits limits{};
  std::unique_ptr<UncapturedErrors> uncaptured = std::make_unique<UncapturedErrors>();

  const WebGpuApi& api() const { return *adapter.api; }
};

// The device request on `adapter`: no optional features, the default limits, an optional label.
// Releases the devices set aside before, first.
GpuResult<DeviceRun> request_device(AdapterRun adapter, std::optional<std::string_view> label);

// Keeps a device whose submitted work a stopped call no longer waits for: releasing it there
// would wait until a software device finished that work, seconds perhaps. The next device
// request releases it.
void set_aside_busy_device(DeviceRun run);

// Validation and out-of-memory scopes around a group of creations or an encoding.
void push_error_scopes(const DeviceRun& run);
// Pops both scopes; fails with the first error text. An uncaptured error also counts.
Outcome<void, std::string> pop_error_scopes(const DeviceRun& run);

// A shader module compiled from WGSL text; errors go to the scopes around the call.
ShaderModule create_shader_module(const DeviceRun& run, std::string_view label,
                                  std::string_view wgsl);

Buffer create_buffer(const DeviceRun& run, std::string_view label, std::uint64_t size,
                     WGPUBufferUsage usage);
// A buffer holding `bytes` (COPY_DST is added to the usage for the upload).
Buffer create_buffer_holding(const DeviceRun& run, std::string_view label,
                             std::span<const std::byte> bytes, WGPUBufferUsage usage);

// A layout entry for `binding`, visible to the compute stage.
WGPUBindGroupLayoutEntry compute_layout_entry(std::uint32_t binding, WGPUBufferBindingType type);
// The bind group layout of `types` (binding i has type i), inside the caller's error scopes.
BindGroupLayout create_bind_group_layout(const DeviceRun& run, std::string_view label,
                                         std::span<const WGPUBufferBindingType> types);
PipelineLayout create_pipeline_layout(const DeviceRun& run, std::string_view label,
                                      const BindGroupLayout& layout);
ComputePipeline create_compute_pipeline(const DeviceRun& run, WGPUShaderModule module,
                                        WGPUPipelineLayout layout, std::string_view label,
                                        std::string_view entry_point);
// Buffer `buffer` bound whole (`size` bytes) at `binding`.
WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer, std::uint64_t size);
// The bind group of `entries` over `layout`, inside the caller's error scopes.
BindGroup create_bind_group(const DeviceRun& run, std::string_view label,
                            const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries);
// A command encoder, inside the caller's error scopes.
CommandEncoder create_command_encoder(const DeviceRun& run, std::string_view label);
// One compute pass running `pipeline` over `workgroups` x 1 x 1 with `group` as group 0.
void record_pass(const WebGpuApi& api, WGPUCommandEncoder encoder, std::string_view label,
                 const ComputePipeline& pipeline, const BindGroup& group, std::uint32_t workgroups);

// Maps `buffer` (`size` bytes) once the work submitted before is done, copies its 32-bit floats
// out and unmaps it. Readback on any failure.
GpuResult<std::vector<float>> read_back_floats(const DeviceRun& run, WGPUBuffer buffer,
                                               std::uint64_t size);

}  // namespace tolvar::gpu
