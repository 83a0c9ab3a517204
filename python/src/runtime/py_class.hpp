#pragma once
// The class template every class of the module derives from: it fixes the object layout (state
// word, then the engine value), creates the type object on first use and destroys objects.
//
//   struct IntervalClass : PyClass<IntervalClass, IntervalValue, ClassKind::Frozen> {
//     static const ClassDecl decl;
//   };
#include <memory>

#include "runtime/members.hpp"
#include "runtime/object.hpp"

namespace tolvar::py {

template <class Self, class V, ClassKind K = ClassKind::Plain>
struct PyClass : ClassMembers<Self> {
  using Value = V;
  static constexpr ClassKind kind = K;
  struct Object {
    PyObject_HEAD ObjectState state;
    Value value;
  };
  inline static TypeCell cell;

  static Object* cast(PyObject* object) { return reinterpret_cast<Object*>(object); }

  // The type object (borrowed), or NULL with a Python error set.
  static PyTypeObject* type() {
    PyTypeObject* type = cell.type.load(std::memory_order_acquire);
    if (type && cell.ready.load(std::memory_order_acquire)) return type;
    return create_or_finish_type(cell, Self::decl, {sizeof(Object), &dealloc});
  }
  static PyTypeObject* type_or_fail() {
    PyTypeObject* type = PyClass::type();
    if (!type) fail_type_object(Self::decl.name);
    return type;
  }

  static void dealloc(PyObject* object) {
    free_object(object, cast(object)->state, Self::decl.thread_name,
                [](PyObject* o) { std::destroy_at(&cast(o)->value); });
  }
};

}  // namespace tolvar::py
