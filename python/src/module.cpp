// The _tolvar extension module: start-up, once per process, and registration.
#include "config.hpp"
#include "errors.hpp"
#include "runtime/once.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::py {
namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_tolvar", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

OnceCell module_cell;

// Makes `value` the attribute `name` of `module` and appends `name` to its __all__.
void module_add(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      throw_python_error();
    }
  }
  Ref held = Ref::steal(all);
  if (!PyList_Check(all)) raise(PyExc_TypeError, "`__all__` must be a list");
  Ref text = owned(PyUnicode_FromString(name));
  if (PyList_Append(all, text.get()) < 0) throw InternalFailure("could not append to `__all__`");
  check_status(PyObject_SetAttr(module, text.get(), value));
}

void add_version(PyObject* module) { module_add(module, "__version__", to_py("0.3.1").get()); }

template <PyObject* (*Accessor)(), const char* Name>
void add_exception(PyObject* module) {
  PyObject* type = Accessor();
  if (!type) throw_python_error();
  module_add(module, Name, type);
}
constexpr char kTolvarError[] = "TolvarError", kParseError[] = "ParseError",
               kSemanticError[] = "SemanticError", kEvaluationError[] = "EvaluationError";

template <class C>
void add_class(PyObject* module) {
  PyTypeObject* type = C::type();
  if (!type) throw_python_error();
  module_add(module, C::decl.name, reinterpret_cast<PyObject*>(type));
}

// Everything the module holds, in the order of __all__; a new class is one line here.
using Registration = void (*)(PyObject* module);
const Registration kRegistrations[] = {
    &add_version,
    &add_exception<tolvar_error_type, kTolvarError>,
    &add_exception<parse_error_type, kParseError>,
    &add_exception<semantic_error_type, kSemanticError>,
    &add_exception<evaluation_error_type, kEvaluationError>,
    &add_class<TimeModeClass>,
    &add_class<ConfigClass>,
    &add_class<RobustnessClass>,
    &add_class<IntervalClass>,
    &add_class<InterpolationClass>,
};

PyObject* build_module() {
  Ref module = owned(PyModule_Create2(&module_definition, 3));
  for (Registration add : kRegistrations) add(module.get());
  return module.release();
}

}  // namespace
}  // namespace tolvar::py

PyMODINIT_FUNC PyInit__tolvar() {
  using namespace tolvar::py;
  PyObject* result = nullptr;
  guarded([&] {
    // Single-phase start-up keeps one module per process: a second start-up (after removal
    // from sys.modules, a reload, or in a sub-interpreter) would run against a module whose
    // types and state belong to the first.
    if (module_cell.get())
      raise(PyExc_ImportError,
            "the _tolvar module, built with the semantics of CPython 3.8 and older, may only be "
            "initialized once per interpreter process");
    PyObject* module = module_cell.get_or_init([] {
      PyObject* made = nullptr;
      if (!guarded([&] { made = build_module(); })) return static_cast<PyObject*>(nullptr);
      return made;
    });
    if (!module) throw_python_error();
    result = Py_NewRef(module);
  });
  return result;
}
