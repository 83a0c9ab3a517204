/*
 * Tests the GPU layer from error mapping up to a live device. Every GpuError kind must map to a
 * GpuRun engine error with one shared prefix. Loading the WebGPU library must fail both for a
 * missing file and for a library that lacks the entry points. A requested device must report fixed
 * limits, capture validation errors between push_error_scopes and pop_error_scopes, and return
 * bytes unchanged through a buffer copy and a mapped readback. Device tests begin with
 * TOLVAR_REQUIRE_GPU and move the AdapterRun into request_device, so the adapter is not used
 * again.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <span>

#include "gpu/gpu_error.hpp"
#include "gpu/webgpu_device.hpp"
#include "gpu_test_support.hpp"

namespace tolvar::gpu {
namespace {

TEST(GpuError, EveryKindBecomesAGpuRunError) {
  // Details are a mix of empty and non-empty strings, so the prefix check covers both shapes.
  const GpuError errors[] = {
      {GpuErrorKind::NoAdapter, ""},      {GpuErrorKind::DeviceRequest, "x"},
      {GpuErrorKind::Readback, ""},       {GpuErrorKind::ShaderCompile, "y"},
      {GpuErrorKind::TooManySamples, ""}, {GpuErrorKind::NoGpuSampler, "gamma"}};
  for (const GpuError& error : errors) {
    const EngineError engine = gpu_error_to_engine(error);
    EXPECT_EQ(engine.kind(), ErrorKind::GpuRun);
    EXPECT_TRUE(engine.message().starts_with("GPU run failed: ")) << engine.message();
  }
  // The NoGpuSampler detail is the family name and sits inside the sentence rather than at its
  // end.
  EXPECT_EQ(gpu_error_to_engine({GpuErrorKind::NoGpuSampler, "mixture"}).message(),
            "GPU run failed: the mixture noise family has no GPU sampler; this runs on the CPU");
}

TEST(WebGpuLibrary, AMissingFileOrEntryPointMeansNoLibrary) {
  // The path does not exist, so the load itself fails before any entry point is looked up.
  EXPECT_FALSE(load_webgpu_library("/nonexistent/libwgpu_native-release.so"));
  EXPECT_FALSE(load_webgpu_library("libm.so.6"));  // loads, but resolves none of the entry points
}

TEST(WebGpuLibrary, TheWheelsLibraryResolvesEveryEntryPoint) {
  // The test is skipped, not failed, when the library file cannot be opened.
  if (!std::ifstream(TOLVAR_WGPU_LIBRARY)) GTEST_SKIP() << "the wgpu wheel is not installed";
  const std::optional<WebGpuApi> api = load_webgpu_library(TOLVAR_WGPU_LIBRARY);
  ASSERT_TRUE(api);
  EXPECT_NE(api->wgpuDevicePoll, nullptr);
}

TEST(WebGpuDevice, GrantsTheDefaultLimitsAndCapturesErrorsInScopes) {
  TOLVAR_REQUIRE_GPU();
  std::optional<AdapterRun> adapter = gpu_adapter();
  ASSERT_TRUE(adapter);
  GpuResult<DeviceRun> run = request_device(std::move(*adapter), "tolvar test device");
  ASSERT_TRUE(run) << run.error().detail;
  // 128u << 20 is 134217728 bytes, a 128 MiB cap on a storage binding.
  EXPECT_EQ(run->limits.maxComputeWorkgroupsPerDimension, 65535u);
  EXPECT_EQ(run->limits.maxComputeInvocationsPerWorkgroup, 256u);
  EXPECT_EQ(run->limits.maxStorageBufferBindingSize, 128u << 20);

  // Scopes are pushed before the call so its validation error is captured here and does not reach
  // the uncaptured handler.
  push_error_scopes(*run);
  Buffer fine = create_buffer(*run, "fine", 16, WGPUBufferUsage_Storage);
  const auto fine_popped = pop_error_scopes(*run);
  EXPECT_TRUE(fine_popped) << fine_popped.error();

  // Mapping for reading may only pair with being a copy destination.
  push_error_scopes(*run);
  Buffer refused =
      create_buffer(*run, "refused", 16, WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage);
  const auto refused_popped = pop_error_scopes(*run);
  ASSERT_FALSE(refused_popped);
  EXPECT_FALSE(refused_popped.error().empty());
  // The refused buffer's error was taken by the scope, so the uncaptured flag must still be false.
  EXPECT_FALSE(run->uncaptured->raised);
}

TEST(WebGpuDevice, UploadedBytesReadBack) {
  TOLVAR_REQUIRE_GPU();
  std::optional<AdapterRun> adapter = gpu_adapter();
  ASSERT_TRUE(adapter);
  GpuResult<DeviceRun> run = request_device(std::move(*adapter), std::nullopt);
  ASSERT_TRUE(run);
  const std::vector<float> values = {1.5f, -2.0f, 3.25f, 0.0f};
  const auto bytes = std::as_bytes(std::span(values));
  const WebGpuApi& api = run->api();
  push_error_scopes(*run);
  Buffer source = create_buffer_holding(*run, "source", bytes, WGPUBufferUsage_CopySrc);
  // MapRead is paired only with CopyDst, the one combination the refused case above shows the
  // device accepts.
  Buffer readback = create_buffer(*run, "readback", bytes.size(),
                                  WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  CommandEncoder encoder(&api, api.wgpuDeviceCreateCommandEncoder(run->device.get(), nullptr));
  api.wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), source.get(), 0, readback.get(), 0,
                                           bytes.size());
  CommandBuffer commands(&api, api.wgpuCommandEncoderFinish(encoder.get(), nullptr));
  // Encoding errors are popped before the submit, so a bad copy fails here and not during
  // readback.
  const auto popped = pop_error_scopes(*run);
  ASSERT_TRUE(popped) << popped.error();
  const WGPUCommandBuffer list[] = {commands.get()};
  api.wgpuQueueSubmit(run->queue.get(), 1, list);
  // Four floats give 16 bytes, all of which are read back as floats.
  GpuResult<std::vector<float>> got = read_back_floats(*run, readback.get(), bytes.size());
  ASSERT_TRUE(got) << got.error().detail;
  // Exact equality holds because the values are copied byte for byte, with no arithmetic.
  EXPECT_EQ(*got, values);
}

}  // namespace
}  // namespace tolvar::gpu
