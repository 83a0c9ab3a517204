// NumPy arrays through the _ARRAY_API capsule, imported the first time an array is made, so the
// module imports (and needs NumPy) only when arrays are actually used.
#define PY_ARRAY_UNIQUE_SYMBOL tolvar_numpy_api
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include "runtime/results.hpp"

namespace tolvar::py {
namespace {

bool numpy_api_ready() {
  if (PyArray_API) return true;
  if (_import_array() < 0) {
    PyErr_Clear();
    throw InternalFailure("Failed to access NumPy array API capsule");
  }
  return true;
}

// The array's base object: owns the buffer of the vector it was made from.
void release_buffer(PyObject* capsule) {
  delete static_cast<std::vector<double>*>(PyCapsule_GetPointer(capsule, "tolvar.buffer"));
}

}  // namespace

Ref to_numpy(std::vector<double> values) {
  numpy_api_ready();
  auto* buffer = new std::vector<double>(std::move(values));
  buffer->reserve(1);  // a data pointer even when empty, so NumPy never allocates its own
  Ref holder = Ref::steal(PyCapsule_New(buffer, "tolvar.buffer", &release_buffer));
  if (!holder) {
    delete buffer;
    throw_python_error();
  }
  npy_intp length = npy_intp(buffer->size()), stride = sizeof(double);
  Ref array = owned(PyArray_New(&PyArray_Type, 1, &length, NPY_DOUBLE, &stride, buffer->data(), 0,
                                NPY_ARRAY_WRITEABLE, nullptr));
  check_status(
      PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), holder.release()));
  return array;
}

}  // namespace tolvar::py
