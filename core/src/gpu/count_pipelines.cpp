/*
 * Requests a device on an adapter the caller already holds, compiles the count shader once, and
 * builds both compute pipelines from it under one bind group layout. Errors from the module and
 * from both pipelines are gathered in error scopes pushed before creation and popped after it, so
 * any compile failure returns as ShaderCompile.
 */
#include "gpu/count_pipelines.hpp"

#include <array>

namespace tolvar::gpu {

GpuResult<GpuPipelines> setup_count_pipelines(AdapterRun adapter, std::string_view wgsl,
                                              bool temporal) {
  GpuResult<DeviceRun> device = request_device(std::move(adapter), "tolvar gpu monte carlo");
  if (!device) return std::unexpected(std::move(device.error()));
  GpuPipelines pipelines{std::move(*device), {}, {}, {}, temporal};
  const DeviceRun& run = pipelines.run;

  push_error_scopes(run);
  ShaderModule module = create_shader_module(run, "tolvar count shader", wgsl);

  // The order matches the uniform params followed by kCountBuffers in count_shader_text.cpp:
  // results and reduction_buffer read-write, then base_state and noise_params read-only, and
  // times_buf last for a temporal module.
  const std::array types = {
      WGPUBufferBindingType_Uniform,         WGPUBufferBindingType_Storage,
      WGPUBufferBindingType_Storage,         WGPUBufferBindingType_ReadOnlyStorage,
      WGPUBufferBindingType_ReadOnlyStorage, WGPUBufferBindingType_ReadOnlyStorage};
  pipelines.layout = create_bind_group_layout(run, "tolvar count layout",
                                              std::span(types).first(temporal ? 6 : 5));
  PipelineLayout pipeline_layout =
      create_pipeline_layout(run, "tolvar count pipeline layout", pipelines.layout);
  // The entry point names must match the kernels in the WGSL text, simulation_kernel and
  // reduce_count_kernel.
  pipelines.simulation = create_compute_pipeline(run, module.get(), pipeline_layout.get(),
                                                 "tolvar simulation", "simulation_kernel");
  pipelines.reduction = create_compute_pipeline(run, module.get(), pipeline_layout.get(),
                                                "tolvar reduce count", "reduce_count_kernel");
  // The scopes are popped before the null check, so an error the device reported takes precedence
  // over the generic message.
  if (auto popped = pop_error_scopes(run); !popped)
    return gpu_fail(GpuErrorKind::ShaderCompile, std::move(popped.error()));
  if (!pipelines.simulation || !pipelines.reduction)
    return gpu_fail(GpuErrorKind::ShaderCompile, "the device made no pipeline");
  return pipelines;
}

}  // namespace tolvar::gpu
