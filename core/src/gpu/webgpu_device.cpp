// Blocking WebGPU calls: each asynchronous request is made with callbacks that fire while
// events are processed, and the caller processes events until its callback has run. This
// library aborts on wgpuInstanceWaitAny, so futures are never waited on directly.
#include "gpu/webgpu_device.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/limits.hpp"
#include "util/stop_request.hpp"

namespace tolvar::gpu {
namespace {

std::string text_of(WGPUStringView view) {
  // A null view gives an empty text, and WGPU_STRLEN marks a null-terminated string.
  if (view.data == nullptr) return {};
  if (view.length == WGPU_STRLEN) return std::string(view.data);
  return std::string(view.data, view.length);
}

// The callbacks run inside the library's frames, which no exception may cross (the process
// would end): a text that cannot be copied for want of memory is left empty.
void copy_text(WGPUStringView view, std::string& out) noexcept {
  // The assignment may allocate, and any throw is caught here so that no exception leaves the
  // callback.
  try {
    out = text_of(view);
  } catch (...) {
    out.clear();
  }
}

template <class Done>
bool process_until(const WebGpuApi& api, WGPUInstance instance, WGPUDevice device, Done done) {
  // The wait is bounded: after kMaxGpuEventRounds rounds it returns whatever done() says, which is
  // false when the callback never fired.
  for (int round = 0; round < limits::kMaxGpuEventRounds; ++round) {
    if (done()) return true;
    // No device exists yet while an adapter or device is being requested, so callers pass null and
    // only instance events are processed.
    if (device != nullptr) api.wgpuDevicePoll(device, false, nullptr);
    api.wgpuInstanceProcessEvents(instance);
    if (done()) return true;
    // The first rounds do not sleep. After that the sleep grows by one microsecond per round, up
    // to kLongestGpuEventWaitUs: kGpuEventRoundsWithoutWaiting + 3 sleeps 3 µs.
    if (round > limits::kGpuEventRoundsWithoutWaiting)
      std::this_thread::sleep_for(std::chrono::microseconds(std::min<long long>(
          limits::kLongestGpuEventWaitUs, round - limits::kGpuEventRoundsWithoutWaiting)));
  }
  return done();
}

// answered separates "no callback yet" from a failed request, and the adapter stays null on
// failure.
struct AdapterAnswer {
  bool answered = false;
  WGPUAdapter adapter = nullptr;
};

void on_adapter(WGPURequestAdapterStatus status, WGPUAdapter adapter, WGPUStringView, void* slot,
                void*) noexcept {
  auto* answer = static_cast<AdapterAnswer*>(slot);
  answer->answered = true;
  // On any other status the adapter is dropped, which gpu_adapter reads as no GPU.
  if (status == WGPURequestAdapterStatus_Success) answer->adapter = adapter;
}

struct DeviceAnswer {
  bool answered = false;
  WGPUDevice device = nullptr;
  std::string message;
};

void on_device(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
               void* slot, void*) noexcept {
  auto* answer = static_cast<DeviceAnswer*>(slot);
  answer->answered = true;
  // The message is copied only on failure, for the DeviceRequest error.
  if (status == WGPURequestDeviceStatus_Success)
    answer->device = device;
  else
    copy_text(message, answer->message);
}

void on_uncaptured_error(WGPUDevice const*, WGPUErrorType, WGPUStringView message, void* slot,
                         void*) noexcept {
  auto* errors = static_cast<UncapturedErrors*>(slot);
  // Only the first message is kept. raised stays set, and pop_error_scopes and read_back_floats
  // both read it.
  if (!errors->raised) copy_text(message, errors->first_message);
  errors->raised = true;
}

// Does nothing; a lost device shows up instead through the error scopes and failed maps.
void on_device_lost(WGPUDevice const*, WGPUDeviceLostReason, WGPUStringView, void*,
                    void*) noexcept {}

struct ScopeAnswer {
  bool answered = false;
  std::optional<std::string> error;
};

void on_scope_popped(WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                     void* slot, void*) noexcept {
  auto* answer = static_cast<ScopeAnswer*>(slot);
  answer->answered = true;
  // A scope that cannot be popped counts as an error with a fixed text. NoError leaves error
  // empty.
  if (status != WGPUPopErrorScopeStatus_Success) {
    copy_text(WGPUStringView{"the error scope could not be popped", WGPU_STRLEN},
              answer->error.emplace());
  } else if (type != WGPUErrorType_NoError) {
    copy_text(message, answer->error.emplace());
  }
}

struct MapAnswer {
  bool answered = false;
  bool mapped = false;
};

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* slot, void*) noexcept {
  auto* answer = static_cast<MapAnswer*>(slot);
  answer->answered = true;
  // mapped is true only on success, and answered is set either way so the wait can end.
  answer->mapped = status == WGPUMapAsyncStatus_Success;
}

}  // namespace

std::optional<AdapterRun> gpu_adapter() {
  const WebGpuApi* api = webgpu_api();
  // Without a loaded library there is no GPU, and no instance is created.
  if (api == nullptr) return std::nullopt;
  WGPUInstanceExtras extras{};
  extras.chain.sType = static_cast<WGPUSType>(WGPUSType_InstanceExtras);
  extras.backends = WGPUInstanceBackend_Vulkan | WGPUInstanceBackend_Metal |
                    WGPUInstanceBackend_DX12 | WGPUInstanceBackend_BrowserWebGPU;
  extras.flags = WGPUInstanceFlag_Default;
  WGPUInstanceDescriptor descriptor{};
  descriptor.nextInChain = &extras.chain;
  AdapterRun run{api, Instance(api, api->wgpuCreateInstance(&descriptor)), {}};
  // An instance that could not be created also means no GPU.
  if (!run.instance) return std::nullopt;

  WGPURequestAdapterOptions options{};
  options.featureLevel = WGPUFeatureLevel_Core;
  options.powerPreference = WGPUPowerPreference_HighPerformance;
  AdapterAnswer answer;
  WGPURequestAdapterCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_AllowProcessEvents;
  callback.callback = &on_adapter;
  callback.userdata1 = &answer;
  api->wgpuInstanceRequestAdapter(run.instance.get(), &options, callback);
  // A request that never answers within the bounded wait leaves adapter null, so it falls into the
  // nullopt below.
  process_until(*api, run.instance.get(), nullptr, [&] { return answer.answered; });
  if (answer.adapter == nullptr) return std::nullopt;
  run.adapter = Adapter(api, answer.adapter);
  WGPUAdapterInfo info{};
  // If the adapter info cannot be read, type keeps the value it was initialised with.
  if (api->wgpuAdapterGetInfo(run.adapter.get(), &info) == WGPUStatus_Success) {
    run.type = info.adapterType;
    api->wgpuAdapterInfoFreeMembers(info);
  }
  return run;
}

namespace {

// Never destroyed: releasing them while the process exits could wait for their work.
std::mutex& set_aside_mutex() {
  // Allocated and never freed, so no static destructor releases these devices during exit.
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
std::vector<DeviceRun>& devices_set_aside() {
  static std::vector<DeviceRun>* const devices = new std::vector<DeviceRun>;
  return *devices;
}

}  // namespace

void set_aside_busy_device(DeviceRun run) {
  std::lock_guard lock(set_aside_mutex());
  // The device stays alive in this list until the next request_device.
  devices_set_aside().push_back(std::move(run));
}

GpuResult<DeviceRun> request_device(AdapterRun adapter, std::optional<std::string_view> label) {
  {
    // released is declared before the lock, so it is destroyed after the lock is dropped. The
    // set-aside devices are therefore released outside the mutex, each time a new device is
    // requested.
    std::vector<DeviceRun> released;
    std::lock_guard lock(set_aside_mutex());
    released.swap(devices_set_aside());
  }
  const WebGpuApi& api = *adapter.api;
  DeviceRun run;

  WGPUDeviceDescriptor descriptor{};
  descriptor.label = label ? string_view_of(*label) : WGPUStringView{nullptr, WGPU_STRLEN};
  descriptor.defaultQueue.label = {nullptr, WGPU_STRLEN};
  descriptor.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowProcessEvents;
  descriptor.deviceLostCallbackInfo.callback = &on_device_lost;
  descriptor.uncapturedErrorCallbackInfo.callback = &on_uncaptured_error;
  // The callback holds the pointer from run.uncaptured.get(), so the object it points to must live
  // as long as the device.
  descriptor.uncapturedErrorCallbackInfo.userdata1 = run.uncaptured.get();
  DeviceAnswer answer;
  WGPURequestDeviceCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_AllowProcessEvents;
  callback.callback = &on_device;
  callback.userdata1 = &answer;
  api.wgpuAdapterRequestDevice(adapter.adapter.get(), &descriptor, callback);
  process_until(api, adapter.instance.get(), nullptr, [&] { return answer.answered; });
  // A timeout also lands here, with an empty message, since answer.device stays null.
  if (answer.device == nullptr) return gpu_fail(GpuErrorKind::DeviceRequest, answer.message);
  run.device = Device(&api, answer.device);
  run.queue = Queue(&api, api.wgpuDeviceGetQueue(answer.device));
  if (!run.queue) return gpu_fail(GpuErrorKind::DeviceRequest, "the device has no queue");
  if (api.wgpuDeviceGetLimits(answer.device, &run.limits) != WGPUStatus_Success)
    return gpu_fail(GpuErrorKind::DeviceRequest, "the device did not report its limits");
  // The adapter, with its instance, moves into the run: the event processing in pop_error_scopes
  // and read_back_floats uses run.adapter.instance.
  run.adapter = std::move(adapter);
  return run;
}

void push_error_scopes(const DeviceRun& run) {
  // Two scopes are pushed, one per filter, so both validation and out-of-memory errors are caught.
  // pop_error_scopes pops exactly two.
  run.api().wgpuDevicePushErrorScope(run.device.get(), WGPUErrorFilter_Validation);
  run.api().wgpuDevicePushErrorScope(run.device.get(), WGPUErrorFilter_OutOfMemory);
}

Outcome<void, std::string> pop_error_scopes(const DeviceRun& run) {
  std::optional<std::string> first;
  // Both scopes are always popped, even after the first reports an error, so the device's scope
  // stack stays balanced. Scopes pop in reverse order, so out-of-memory is read before validation.
  for (int scope = 0; scope < 2; ++scope) {
    ScopeAnswer answer;
    WGPUPopErrorScopeCallbackInfo callback{};
    callback.mode = WGPUCallbackMode_AllowProcessEvents;
    callback.callback = &on_scope_popped;
    callback.userdata1 = &answer;
    run.api().wgpuDevicePopErrorScope(run.device.get(), callback);
    if (!process_until(run.api(), run.adapter.instance.get(), run.device.get(),
                       [&] { return answer.answered; }))
      answer.error = "the error scope never answered";
    if (answer.error && !first) first = std::move(answer.error);
  }
  // An uncaptured error is reported only when neither scope caught one.
  if (!first && run.uncaptured->raised) first = run.uncaptured->first_message;
  if (first) return std::move(*first);
  return {};
}

ShaderModule create_shader_module(const DeviceRun& run, std::string_view label,
                                  std::string_view wgsl) {
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = string_view_of(wgsl);
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  descriptor.label = string_view_of(label);
  // The handle is not checked here. A creation error reaches whatever error scopes are open on the
  // device.
  return ShaderModule(&run.api(),
                      run.api().wgpuDeviceCreateShaderModule(run.device.get(), &descriptor));
}

Buffer create_buffer(const DeviceRun& run, std::string_view label, std::uint64_t size,
                     WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  descriptor.usage = usage;
  descriptor.size = size;
  return Buffer(&run.api(), run.api().wgpuDeviceCreateBuffer(run.device.get(), &descriptor));
}

Buffer create_buffer_holding(const DeviceRun& run, std::string_view label,
                             std::span<const std::byte> bytes, WGPUBufferUsage usage) {
  // CopyDst is added because the queue write below needs it, and the size is exactly the number of
  // bytes given.
  Buffer buffer = create_buffer(run, label, bytes.size(), usage | WGPUBufferUsage_CopyDst);
  // The write is skipped for a null handle, and the empty buffer is returned for the caller to
  // detect.
  if (buffer)
    run.api().wgpuQueueWriteBuffer(run.queue.get(), buffer.get(), 0, bytes.data(), bytes.size());
  return buffer;
}

WGPUBindGroupLayoutEntry compute_layout_entry(std::uint32_t binding, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.buffer.type = type;
  return entry;
}

BindGroupLayout create_bind_group_layout(const DeviceRun& run, std::string_view label,
                                         std::span<const WGPUBufferBindingType> types) {
  std::vector<WGPUBindGroupLayoutEntry> entries;
  // Binding numbers follow positions in types: types[0] is binding 0, and so on.
  for (std::size_t b = 0; b < types.size(); ++b)
    entries.push_back(compute_layout_entry(static_cast<std::uint32_t>(b), types[b]));
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroupLayout(&run.api(),
                         run.api().wgpuDeviceCreateBindGroupLayout(run.device.get(), &descriptor));
}

PipelineLayout create_pipeline_layout(const DeviceRun& run, std::string_view label,
                                      const BindGroupLayout& layout) {
  const WGPUBindGroupLayout layouts[] = {layout.get()};
  WGPUPipelineLayoutDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  // A single bind group, at index 0, the index record_pass binds.
  descriptor.bindGroupLayoutCount = 1;
  descriptor.bindGroupLayouts = layouts;
  return PipelineLayout(&run.api(),
                        run.api().wgpuDeviceCreatePipelineLayout(run.device.get(), &descriptor));
}

ComputePipeline create_compute_pipeline(const DeviceRun& run, WGPUShaderModule module,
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

WGPUBindGroupEntry buffer_entry(std::uint32_t binding, const Buffer& buffer, std::uint64_t size) {
  // Zero-initialised, so the binding's offset is 0 and size covers the buffer from its start.
  WGPUBindGroupEntry entry{};
  entry.binding = binding;
  entry.buffer = buffer.get();
  entry.size = size;
  return entry;
}

BindGroup create_bind_group(const DeviceRun& run, std::string_view label,
                            const BindGroupLayout& layout,
                            std::span<const WGPUBindGroupEntry> entries) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  descriptor.layout = layout.get();
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroup(&run.api(), run.api().wgpuDeviceCreateBindGroup(run.device.get(), &descriptor));
}

CommandEncoder create_command_encoder(const DeviceRun& run, std::string_view label) {
  WGPUCommandEncoderDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  return CommandEncoder(&run.api(),
                        run.api().wgpuDeviceCreateCommandEncoder(run.device.get(), &descriptor));
}

void record_pass(const WebGpuApi& api, WGPUCommandEncoder encoder, std::string_view label,
                 const ComputePipeline& pipeline, const BindGroup& group,
                 std::uint32_t workgroups) {
  WGPUComputePassDescriptor descriptor{};
  descriptor.label = string_view_of(label);
  ComputePass pass(&api, api.wgpuCommandEncoderBeginComputePass(encoder, &descriptor));
  api.wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
  api.wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
  // A one-dimensional dispatch of workgroups along x.
  api.wgpuComputePassEncoderDispatchWorkgroups(pass.get(), workgroups, 1, 1);
  // The pass must end before the encoder is finished. The ComputePass wrapper releases the handle
  // when it leaves scope.
  api.wgpuComputePassEncoderEnd(pass.get());
}

GpuResult<std::vector<float>> read_back_floats(const DeviceRun& run, WGPUBuffer buffer,
                                               std::uint64_t size) {
  const WebGpuApi& api = run.api();
  // On the heap: a wait given up (the call asked to stop while a software device works through a
  // long dispatch) leaves the answer behind, as the library may still write it later.
  auto answer = std::make_unique<MapAnswer>();
  WGPUBufferMapCallbackInfo callback{};
  callback.mode = WGPUCallbackMode_AllowProcessEvents;
  callback.callback = &on_mapped;
  callback.userdata1 = answer.get();
  // The map's answer comes once the submitted work is done: waiting for it waits for that work.
  api.wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size, callback);
  // stop_requested ends the wait early, so a stop is not held up by a long dispatch.
  process_until(api, run.adapter.instance.get(), run.device.get(),
                [&] { return answer->answered || stop_requested(); });
  if (!answer->answered) {
    (void)answer.release();
    if (stop_requested()) return gpu_fail(GpuErrorKind::Stopped);
    return gpu_fail(GpuErrorKind::Readback, "the map request never answered");
  }
  // A mapped buffer is still refused after an uncaptured error, since its contents cannot be
  // relied on.
  if (!answer->mapped || run.uncaptured->raised)
    return gpu_fail(GpuErrorKind::Readback, "the buffer could not be mapped");
  const void* mapped = api.wgpuBufferGetConstMappedRange(buffer, 0, size);
  if (mapped == nullptr) {
    api.wgpuBufferUnmap(buffer);
    return gpu_fail(GpuErrorKind::Readback, "the mapped range is empty");
  }
  // size / sizeof(float) truncates: the values cover whole floats only, and trailing bytes are
  // dropped.
  std::vector<float> values(size / sizeof(float));
  std::memcpy(values.data(), mapped, values.size() * sizeof(float));
  // Unmapping after the copy lets the same read-back buffer be mapped again on the next pass.
  api.wgpuBufferUnmap(buffer);
  return values;
}

}  // namespace tolvar::gpu
