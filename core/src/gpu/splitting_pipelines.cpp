/*
 * Prepares and runs the splitting kernels on a WebGPU device. setup_splitting_pipelines checks
 * address room, the adapter and the buffer limits, then compiles one shader module into the roll
 * and resample pipelines over one bind group layout. create_splitting_buffers allocates the five
 * bound buffers plus a readback buffer. For each pass, splitting_params_bytes packs the uniform,
 * and run_splitting_pass uploads it with any assignment, dispatches, and reads the scores back.
 * Each group of device calls sits inside pushed error scopes, so any error they raise becomes one
 * gpu_run status.
 */
#include "gpu/splitting_pipelines.hpp"

#include <fmt/format.h>

#include <cstring>

#include "gpu/address_headroom.hpp"
#include "gpu/shader_library.hpp"
#include "util/address_room.hpp"
#include "util/limits.hpp"

namespace tolvar::gpu {
namespace {

// The five Params fields use 20 bytes; the uniform buffer, its binding and the packed parameters
// all use 32.
constexpr std::uint64_t kParamsBytes = 32;

// Passes when the popped scopes report no error, else prefixes their message with `what`.
Status device_error(std::string_view what, const Outcome<void, std::string>& popped) {
  if (popped) return {};
  return fail(EngineError::gpu_run(fmt::format("{}: {}", what, popped.error())));
}

Status check_buffer_size(std::uint64_t bytes, std::uint64_t limit, std::string_view limit_name) {
  if (bytes <= limit) return {};
  return fail(EngineError::gpu_run(
      fmt::format("a splitting buffer of {} bytes exceeds the device's {} limit of {} bytes; "
                  "reduce particles or the window",
                  bytes, limit_name, limit)));
}

Status check_address_room() {
  if (gpu_has_address_room()) return {};
  return fail(EngineError::gpu_run(fmt::format(
      "the process may map only {} MiB more under its address-space limit, less than the {} MiB "
      "a GPU driver needs; raise the limit or run check_rare_event on the CPU",
      address_space_headroom().value_or(0) >> 20, limits::kMinGpuAddressHeadroom >> 20)));
}

}  // namespace

Result<SplittingPipelines> setup_splitting_pipelines(const SplittingPlan& plan) {
  // Address room is checked before the adapter is requested.
  TRY_STATUS(check_address_room());
  std::optional<AdapterRun> adapter = gpu_adapter();
  if (!adapter)
    return fail(EngineError::gpu_run("no compatible GPU adapter for the splitting path"));
  // The software-adapter loop limit is checked before a device is created.
  TRY_STATUS(check_splitting_adapter(plan, adapter->type));
  GpuResult<DeviceRun> device = request_device(std::move(*adapter), "tolvar splitting");
  if (!device)
    return fail(EngineError::gpu_run(
        fmt::format("could not create a GPU device: {}", device.error().detail)));
  SplittingPipelines pipelines{std::move(*device), {}, {}, {}};
  const DeviceRun& run = pipelines.run;
  // Buffer sizes are checked against this device's limits before any shader or buffer work.
  TRY_STATUS(check_splitting_buffers(plan, run.limits));

  push_error_scopes(run);
  ShaderModule module = create_shader_module(run, "tolvar splitting shader", plan.module.wgsl);
  // Binding 0 is the uniform; trajectory and z_buf are read_write storage; noise_params and
  // assignment are read-only, as the preamble declares them.
  const std::array types = {WGPUBufferBindingType_Uniform, WGPUBufferBindingType_Storage,
                            WGPUBufferBindingType_Storage, WGPUBufferBindingType_ReadOnlyStorage,
                            WGPUBufferBindingType_ReadOnlyStorage};
  pipelines.layout = create_bind_group_layout(run, "tolvar splitting layout", types);
  PipelineLayout pipeline_layout =
      create_pipeline_layout(run, "tolvar splitting pipeline layout", pipelines.layout);
  pipelines.roll = create_compute_pipeline(run, module.get(), pipeline_layout.get(), "tolvar roll",
                                           "roll_kernel");
  pipelines.resample = create_compute_pipeline(run, module.get(), pipeline_layout.get(),
                                               "tolvar resample", "resample_kernel");
  // Scope errors are reported first; a missing pipeline with no reported error still fails on its
  // own.
  TRY_STATUS(device_error("the splitting shader did not compile", pop_error_scopes(run)));
  if (!pipelines.roll || !pipelines.resample)
    return fail(EngineError::gpu_run("the splitting shader did not compile: no pipeline"));
  return pipelines;
}

Status check_splitting_adapter(const SplittingPlan& plan, WGPUAdapterType adapter_type) {
  // Only a CPU-type adapter is bounded; any other type passes whatever the iteration count.
  if (adapter_type != WGPUAdapterType_CPU ||
      plan.loop_iterations <= limits::kSoftwareGpuLoopIterations)
    return {};
  return fail(EngineError::gpu_run(fmt::format(
      "a splitting kernel over {} steps by {} variables may loop {} times in one invocation, "
      "past the {} a software adapter runs before it silently stops; shorten the window",
      plan.window, plan.module.width, plan.loop_iterations, limits::kSoftwareGpuLoopIterations)));
}

Status check_splitting_buffers(const SplittingPlan& plan, const WGPULimits& limits) {
  // check_splitting_kernel bounds the trajectory's cells to 32 bits.
  const std::uint64_t n = plan.particles, cells = n * plan.window * plan.module.width;
  // Trajectory, z, assignment and noise in bytes. With n = 1000, window 100 and width 4, the
  // trajectory is 4 · 400000 = 1600000 bytes. Each is checked against both the binding limit and
  // the buffer limit.
  const std::uint64_t storage[] = {4 * cells, 4 * n, 4 * n, 4 * plan.noise_params.size()};
  for (std::uint64_t bytes : storage) {
    TRY_STATUS(check_buffer_size(bytes, limits.maxStorageBufferBindingSize, "storage-binding"));
    TRY_STATUS(check_buffer_size(bytes, limits.maxBufferSize, "buffer-size"));
  }
  return check_buffer_size(kParamsBytes, limits.maxUniformBufferBindingSize, "uniform-binding");
}

Result<SplittingBuffers> create_splitting_buffers(const SplittingPipelines& pipelines,
                                                  const SplittingPlan& plan) {
  const DeviceRun& run = pipelines.run;
  SplittingBuffers buffers;
  buffers.particles = static_cast<std::uint32_t>(plan.particles);
  // One 4-byte float score per particle; the trajectory is that times window times width.
  const std::uint64_t scores = 4ull * plan.particles;
  const std::uint64_t trajectory = scores * plan.window * plan.module.width;
  const std::span<const std::byte> noise = std::as_bytes(std::span(plan.noise_params));

  push_error_scopes(run);
  buffers.trajectory = create_buffer(run, "trajectory", trajectory, WGPUBufferUsage_Storage);
  // z is a copy source for the readback copy, assignment a copy destination for queue writes, and
  // readback is mappable for reading.
  buffers.z = create_buffer(run, "z", scores, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  buffers.assignment =
      create_buffer(run, "assignment", scores, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  buffers.noise = create_buffer_holding(run, "noise", noise, WGPUBufferUsage_Storage);
  buffers.params = create_buffer(run, "split params", kParamsBytes,
                                 WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  buffers.readback =
      create_buffer(run, "z readback", scores, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  // Entry bindings and sizes follow the layout order given to the pipelines.
  const std::array entries = {
      buffer_entry(0, buffers.params, kParamsBytes),
      buffer_entry(1, buffers.trajectory, trajectory), buffer_entry(2, buffers.z, scores),
      buffer_entry(3, buffers.noise, noise.size()), buffer_entry(4, buffers.assignment, scores)};
  buffers.group = create_bind_group(run, "split bind group", pipelines.layout, entries);
  TRY_STATUS(device_error("could not create the splitting buffers", pop_error_scopes(run)));
  if (!buffers.group)
    return fail(EngineError::gpu_run("could not create the splitting buffers: no bind group"));
  return buffers;
}

std::array<std::byte, 32> splitting_params_bytes(std::uint32_t particles, std::uint32_t window,
                                                 std::uint32_t seed, std::uint32_t round,
                                                 float level) {
  // Zero-initialised, so bytes 20 to 31 stay zero; values are copied in host byte order.
  std::array<std::byte, 32> bytes{};
  std::memcpy(bytes.data(), &particles, 4);
  std::memcpy(bytes.data() + 4, &window, 4);
  std::memcpy(bytes.data() + 8, &seed, 4);
  std::memcpy(bytes.data() + 12, &round, 4);
  std::memcpy(bytes.data() + 16, &level, 4);
  return bytes;
}

Result<std::vector<float>> run_splitting_pass(const SplittingPipelines& pipelines,
                                              const SplittingBuffers& buffers,
                                              const ComputePipeline& pipeline,
                                              std::span<const std::byte> params,
                                              std::span<const std::uint32_t> assignment) {
  const DeviceRun& run = pipelines.run;
  const WebGpuApi& api = run.api();
  const std::uint64_t scores = 4ull * buffers.particles;

  push_error_scopes(run);
  // An empty assignment leaves the buffer as last written, as for a roll pass.
  if (!assignment.empty())
    api.wgpuQueueWriteBuffer(run.queue.get(), buffers.assignment.get(), 0, assignment.data(),
                             assignment.size_bytes());
  // Queue writes precede the submit below, so the pass sees these values.
  api.wgpuQueueWriteBuffer(run.queue.get(), buffers.params.get(), 0, params.data(), params.size());
  const CommandEncoder encoder = create_command_encoder(run, "split encoder");
  // check_splitting_kernel bounds the workgroups to limits::kMaxGpuWorkgroups.
  record_pass(api, encoder.get(), "split pass", pipeline, buffers.group,
              static_cast<std::uint32_t>(workgroups_for(buffers.particles)));
  // 1000 particles copy 4000 bytes of scores into the mappable buffer.
  api.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), buffers.z.get(), 0,
                                           buffers.readback.get(), 0, scores);
  CommandBuffer commands(&api, api.wgpuCommandEncoderFinish(encoder.get(), nullptr));
  // Recording errors are checked before submission, which gets its own error scope.
  TRY_STATUS(device_error("the splitting pass was refused", pop_error_scopes(run)));
  if (!commands) return fail(EngineError::gpu_run("the splitting pass was refused: no commands"));

  push_error_scopes(run);
  const WGPUCommandBuffer list[] = {commands.get()};
  api.wgpuQueueSubmit(run.queue.get(), 1, list);
  TRY_STATUS(device_error("the splitting submission failed", pop_error_scopes(run)));
  // Reading back waits on the submitted work and returns one float per particle.
  GpuResult<std::vector<float>> z = read_back_floats(run, buffers.readback.get(), scores);
  if (!z)
    return fail(EngineError::gpu_run(fmt::format("readback map failed: {}", z.error().detail)));
  return std::move(*z);
}

}  // namespace tolvar::gpu
