/*
 * Registers attributes on modules while keeping __all__ in step: module_add creates an empty list
 * when __all__ is missing, appends the name, then sets the attribute. module_add_submodule builds
 * a fresh module and wraps each Member in a builtin function, keeping each definition and
 * docstring for the life of the process. It registers every function on the submodule, and the
 * submodule on its parent, through module_add.
 */
#include "runtime/registration.hpp"

#include <deque>
#include <string>

namespace tolvar::py {

void module_add(PyObject* module, PyObject* name, PyObject* value) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    // Only a missing attribute starts a new list; any other lookup error propagates unchanged.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_python_error();
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
      // When setting the new list fails, its reference is dropped before throwing.
      Py_XDECREF(all);
      throw_python_error();
    }
  }
  // Held from here on, so every throw below releases the reference.
  Ref held = Ref::steal(all);
  if (!PyList_Check(all)) raise(PyExc_TypeError, "`__all__` must be a list");
  // A name registered twice is appended twice; an append failure is treated as a broken invariant
  // rather than as a Python error.
  if (PyList_Append(all, name) < 0) throw InternalFailure("could not append to `__all__`");
  check_status(PyObject_SetAttr(module, name, value));
}

void module_add(PyObject* module, const char* name, PyObject* value) {
  Ref text = owned(PyUnicode_FromString(name));
  module_add(module, text.get(), value);
}

void module_add_submodule(PyObject* parent, const char* name, std::span<const Member> functions) {
  // Function definitions must outlive the functions, which live as long as the process.
  static std::deque<PyMethodDef> definitions;
  // Deques, because emplace_back never moves existing elements, so the name, docstring and
  // definition pointers handed to earlier functions stay valid.
  static std::deque<std::string> docs;
  Ref module_name = owned(PyUnicode_FromString(name));
  Ref submodule = owned(PyModule_NewObject(module_name.get()));
  for (const Member& f : functions) {
    // With self false this is "name(params)\n--\n\ndoc", the form the interpreter reads a text
    // signature from.
    const std::string& doc = docs.emplace_back(documentation(f.name, false, f.parameters(), f.doc));
    PyMethodDef& definition = definitions.emplace_back(
        PyMethodDef{f.name, reinterpret_cast<PyCFunction>(f.function), f.flags, doc.c_str()});
    // The submodule is the function's self, and `name` becomes its __module__.
    Ref function = owned(PyCFunction_NewEx(&definition, submodule.get(), module_name.get()));
    // The key is the function's own __name__, taken from the definition's name and checked to be a
    // str before module_add uses it.
    Ref function_name = owned(PyObject_GetAttrString(function.get(), "__name__"));
    if (!PyUnicode_Check(function_name.get())) raise_cast_error(function_name.get(), "str");
    module_add(submodule.get(), function_name.get(), function.get());
  }
  // Read back from the module, whose __name__ was set to `name` when it was created.
  Ref submodule_name = owned(PyModule_GetNameObject(submodule.get()));
  module_add(parent, submodule_name.get(), submodule.get());
}

}  // namespace tolvar::py
