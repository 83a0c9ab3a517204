#pragma once
// The device and the two compiled kernels of a counting run, released together when the run
// ends. Labels name every object so that a device's own diagnostics can say which one failed.
#include <string_view>

#include "gpu/gpu_error.hpp"
#include "gpu/webgpu_device.hpp"

namespace tolvar::gpu {

struct GpuPipelines {
  DeviceRun run;
  BindGroupLayout layout;
  ComputePipeline simulation;
  ComputePipeline reduction;
  bool temporal = false;
};

// A device on `adapter` (from gpu_adapter, which the caller asks first so that it can look at
// the adapter's type), and the simulation and reduction pipelines of `wgsl`, which share one
// bind group layout (five bindings; six with the trace times when `temporal`).
GpuResult<GpuPipelines> setup_count_pipelines(AdapterRun adapter, std::string_view wgsl,
                                              bool temporal);

}  // namespace tolvar::gpu
