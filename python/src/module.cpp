// The _tolvar extension module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

PyModuleDef tolvar_module = {
    PyModuleDef_HEAD_INIT, "_tolvar", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__tolvar() {
  PyObject* module = PyModule_Create(&tolvar_module);
  if (!module) return nullptr;
  if (PyModule_AddStringConstant(module, "__version__", "0.3.1") < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
