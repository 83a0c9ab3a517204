// The `gpu` submodule, and the locator through which the engine finds wgpu-native: the library
// file of the installed `wgpu` package, found without importing that package.
#include "gpu/gpu_binding.hpp"

#include <optional>
#include <string>

#include "gpu/gpu_availability.hpp"
#include "gpu/webgpu_api.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {
namespace {

// The path of the wheel's library, or none when the package is not installed. Any Python error
// on the way means "no library"; the indicator is left as it was found.
std::optional<std::string> installed_wgpu_library() {
  const PyGILState_STATE gil = PyGILState_Ensure();
  std::optional<std::string> path;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  Ref util = Ref::steal(PyImport_ImportModule("importlib.util"));
  Ref spec = util ? Ref::steal(PyObject_CallMethod(util.get(), "find_spec", "s", "wgpu")) : Ref();
  Ref locations = spec && spec.get() != Py_None
                      ? Ref::steal(PyObject_GetAttrString(spec.get(), "submodule_search_locations"))
                      : Ref();
  if (locations && PySequence_Check(locations.get()) && PySequence_Size(locations.get()) > 0) {
    Ref folder = Ref::steal(PySequence_GetItem(locations.get(), 0));
    const char* text =
        folder && PyUnicode_Check(folder.get()) ? PyUnicode_AsUTF8(folder.get()) : nullptr;
    if (text != nullptr) path = std::string(text) + "/resources/libwgpu_native-release.so";
  }
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  PyGILState_Release(gil);
  return path;
}

bool is_available() { return gpu::gpu_available(); }

const Member kGpuFunctions[] = {
    function<"is_available", is_available>(
        "Whether a compatible GPU device is available for the accelerated paths."),
};

}  // namespace

void add_gpu_module(PyObject* module) {
  gpu::set_webgpu_library_locator(&installed_wgpu_library);
  module_add_submodule(module, "gpu", kGpuFunctions);
}

}  // namespace tolvar::py
