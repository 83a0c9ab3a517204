#include "gpu/count_pipelines.hpp"

#include <array>

namespace tolvar::gpu {
namespace {

WGPUBindGroupLayoutEntry layout_entry(std::uint32_t binding, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.buffer.type = type;
  return entry;
}

ComputePipeline create_pipeline(const DeviceRun& run, WGPUShaderModule module,
                                WGPUPipelineLayout layout, std::string_view label,
                                std::string_view entry_point) {
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  descriptor.layout = layout;
  descriptor.compute.module = module;
  descriptor.compute.entryPoint = string_view_of(entry_point);
  return ComputePipeline(&run.api(),
                         run.api().wgpuDeviceCreateComputePipeline(run.device.get(), &descriptor));
}

}  // namespace

GpuResult<GpuPipelines> setup_count_pipelines(std::string_view wgsl, bool temporal) {
  std::optional<AdapterRun> adapter = gpu_adapter();
  if (!adapter) return gpu_fail(GpuErrorKind::NoAdapter);
  GpuResult<DeviceRun> device = request_device(std::move(*adapter), "tolvar gpu monte carlo");
  if (!device) return std::unexpected(std::move(device.error()));
  GpuPipelines pipelines{std::move(*device), {}, {}, {}, temporal};
  const DeviceRun& run = pipelines.run;
  const WebGpuApi& api = run.api();

  push_error_scopes(run);
  ShaderModule module = create_shader_module(run, "tolvar count shader", wgsl);

  const std::array entries = {layout_entry(0, WGPUBufferBindingType_Uniform),
                              layout_entry(1, WGPUBufferBindingType_Storage),
                              layout_entry(2, WGPUBufferBindingType_Storage),
                              layout_entry(3, WGPUBufferBindingType_ReadOnlyStorage),
                              layout_entry(4, WGPUBufferBindingType_ReadOnlyStorage),
                              layout_entry(5, WGPUBufferBindingType_ReadOnlyStorage)};
  WGPUBindGroupLayoutDescriptor layout_descriptor{};
  layout_descriptor.label = string_view_of("tolvar count layout");
  layout_descriptor.entryCount = temporal ? 6 : 5;
  layout_descriptor.entries = entries.data();
  pipelines.layout = BindGroupLayout(
      &api, api.wgpuDeviceCreateBindGroupLayout(run.device.get(), &layout_descriptor));

  const WGPUBindGroupLayout layouts[] = {pipelines.layout.get()};
  WGPUPipelineLayoutDescriptor pipeline_layout_descriptor{};
  pipeline_layout_descriptor.label = string_view_of("tolvar count pipeline layout");
  pipeline_layout_descriptor.bindGroupLayoutCount = 1;
  pipeline_layout_descriptor.bindGroupLayouts = layouts;
  PipelineLayout pipeline_layout(
      &api, api.wgpuDeviceCreatePipelineLayout(run.device.get(), &pipeline_layout_descriptor));

  pipelines.simulation = create_pipeline(run, module.get(), pipeline_layout.get(),
                                         "tolvar simulation", "simulation_kernel");
  pipelines.reduction = create_pipeline(run, module.get(), pipeline_layout.get(),
                                        "tolvar reduce count", "reduce_count_kernel");
  if (std::optional<std::string> error = pop_error_scopes(run))
    return gpu_fail(GpuErrorKind::ShaderCompile, std::move(*error));
  if (!pipelines.simulation || !pipelines.reduction)
    return gpu_fail(GpuErrorKind::ShaderCompile, "the device made no pipeline");
  return pipelines;
}

}  // namespace tolvar::gpu
