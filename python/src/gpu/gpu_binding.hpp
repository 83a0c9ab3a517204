#pragma once
// The `gpu` submodule: whether the accelerated paths have a device.
#include <Python.h>

namespace tolvar::py {

// Adds the submodule `gpu` to `module` and tells the engine where to find the WebGPU library.
void add_gpu_module(PyObject* module);

}  // namespace tolvar::py
