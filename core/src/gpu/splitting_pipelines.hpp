#pragma once
// The device side of GPU splitting: the device and both kernels' pipelines, the buffers that
// keep every particle's window between passes, and one pass with its read-back of the scores.
// Every creation, write and submission sits inside error scopes, and nothing is submitted or
// read back after an error: an all-zero read-back would pass for a valid estimate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/splitting_plan.hpp"
#include "gpu/webgpu_device.hpp"
#include "util/result.hpp"

namespace tolvar::gpu {

struct SplittingPipelines {
  DeviceRun run;
  BindGroupLayout layout;
  ComputePipeline roll;
  ComputePipeline resample;
};

// With room in the address space, an adapter, the device "tolvar splitting" on it, and the
// roll and resample pipelines of the plan's module. The adapter is checked before the device is
// asked for, and the device's limits before the module reaches it.
Result<SplittingPipelines> setup_splitting_pipelines(const SplittingPlan& plan);

// A software adapter silently ends an invocation's loops past
// limits::kSoftwareGpuLoopIterations, which the kernels' loop bound must not pass there.
Status check_splitting_adapter(const SplittingPlan& plan, WGPUAdapterType adapter_type);

// Every buffer within the device's storage-binding and buffer-size limits, and the params within
// its uniform-binding limit. Assumes check_splitting_kernel passed.
Status check_splitting_buffers(const SplittingPlan& plan, const WGPULimits& limits);

struct SplittingBuffers {
  Buffer trajectory, z, assignment, noise, params, readback;
  BindGroup group;
  std::uint32_t particles = 0;
};

Result<SplittingBuffers> create_splitting_buffers(const SplittingPipelines& pipelines,
                                                  const SplittingPlan& plan);

// The 32 bytes of the kernels' Params.
std::array<std::byte, 32> splitting_params_bytes(std::uint32_t particles, std::uint32_t window,
                                                 std::uint32_t seed, std::uint32_t round,
                                                 float level);

// Writes the assignment (when not empty) and the params, runs `pipeline` over every particle and
// reads the N scores back.
Result<std::vector<float>> run_splitting_pass(const SplittingPipelines& pipelines,
                                              const SplittingBuffers& buffers,
                                              const ComputePipeline& pipeline,
                                              std::span<const std::byte> params,
                                              std::span<const std::uint32_t> assignment);

}  // namespace tolvar::gpu
