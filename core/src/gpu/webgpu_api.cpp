// Loading wgpu-native at run time.
#include "gpu/webgpu_api.hpp"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace tolvar::gpu {
namespace {

std::mutex locator_mutex;
LibraryLocator library_locator;

// The library's log would otherwise reach the process's output streams.
void discard_log(WGPULogLevel, WGPUStringView, void*) {}

}  // namespace

void set_webgpu_library_locator(LibraryLocator locator) {
  std::lock_guard lock(locator_mutex);
  library_locator = std::move(locator);
}

std::optional<WebGpuApi> load_webgpu_library(const std::string& path) {
  // RTLD_LOCAL keeps its symbols from binding to anything else in the process; the handle stays
  // open for the life of the process since devices may outlive any one caller.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  WebGpuApi api;
  bool complete = true;
#define TOLVAR_WEBGPU_RESOLVE(name)                                      \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(handle, #name)); \
  complete = complete && api.name != nullptr;
  TOLVAR_WEBGPU_ENTRY_POINTS(TOLVAR_WEBGPU_RESOLVE)
#undef TOLVAR_WEBGPU_RESOLVE
  if (!complete) {
    dlclose(handle);
    return std::nullopt;
  }
  api.wgpuSetLogCallback(&discard_log, nullptr);
  api.wgpuSetLogLevel(WGPULogLevel_Off);
  return api;
}

const WebGpuApi* webgpu_api() {
  static const std::optional<WebGpuApi> loaded = []() -> std::optional<WebGpuApi> {
    std::optional<std::string> path;
    {
      std::lock_guard lock(locator_mutex);
      if (library_locator) path = library_locator();
    }
    if (!path) return std::nullopt;
    return load_webgpu_library(*path);
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace tolvar::gpu
