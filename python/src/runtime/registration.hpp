#pragma once
// How a module or submodule acquires attributes: every name goes through module_add, which
// also appends it to the module's __all__, so __all__ lists the registration order.
#include <span>

#include "runtime/members.hpp"

namespace tolvar::py {

void module_add(PyObject* module, PyObject* name, PyObject* value);
void module_add(PyObject* module, const char* name, PyObject* value);

template <class C>
void module_add_class(PyObject* module) {
  PyTypeObject* type = C::type();
  if (!type) throw_python_error();
  module_add(module, C::decl.name, reinterpret_cast<PyObject*>(type));
}

// A plain module object named `name` (not entered in sys.modules) holding the functions (made
// with `function`), in order, added to `parent` under its name.
void module_add_submodule(PyObject* parent, const char* name, std::span<const Member> functions);

}  // namespace tolvar::py
