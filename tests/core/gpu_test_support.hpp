#pragma once
// Device tests run on whatever adapter the wheel's library offers (Mesa's software Vulkan
// driver on machines without a GPU) and skip where there is none.
#include <gtest/gtest.h>

#include "gpu/gpu_availability.hpp"
#include "gpu/webgpu_api.hpp"
#include "gpu/webgpu_device.hpp"

namespace tolvar::gpu {

inline void point_at_installed_library() {
  set_webgpu_library_locator([] { return std::optional<std::string>(TOLVAR_WGPU_LIBRARY); });
}

// Whether the adapter that runs get is a software one, which cuts long shader loops short.
inline bool adapter_is_software() {
  std::optional<AdapterRun> adapter = gpu_adapter();
  EXPECT_TRUE(adapter);
  if (!adapter) return false;
  const GpuResult<DeviceRun> device = request_device(std::move(*adapter), std::nullopt);
  EXPECT_TRUE(device);
  return device && device->adapter.type == WGPUAdapterType_CPU;
}

#ifdef TOLVAR_SANITIZED_BUILD
#define TOLVAR_REQUIRE_GPU() \
  GTEST_SKIP() << "the software device leaks at exit under the leak checker"
#else
#define TOLVAR_REQUIRE_GPU()                                              \
  do {                                                                    \
    ::tolvar::gpu::point_at_installed_library();                          \
    if (!::tolvar::gpu::gpu_available()) GTEST_SKIP() << "no GPU device"; \
  } while (0)
#endif

}  // namespace tolvar::gpu
