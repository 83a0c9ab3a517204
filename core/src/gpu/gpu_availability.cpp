#include "gpu/gpu_availability.hpp"

#include <mutex>

#include "gpu/webgpu_device.hpp"

namespace tolvar::gpu {

bool probe_gpu() {
  std::optional<AdapterRun> adapter = gpu_adapter();
  if (!adapter) return false;
  // The device, queue and adapter are released as soon as the answer is known.
  return request_device(std::move(*adapter), std::nullopt).has_value();
}

bool gpu_available() {
  static std::once_flag probed;
  static bool available = false;
  std::call_once(probed, [] { available = probe_gpu(); });
  return available;
}

}  // namespace tolvar::gpu
