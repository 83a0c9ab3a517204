#pragma once
// Builders of a class's declaration table. Each builder instantiates the one generic entry of
// its shape around a body, so the body only unpacks, calls the engine and returns a C++ value;
// the entry guards it, converts the result with to_py and maps every failure.
#include <type_traits>

#include "runtime/args.hpp"
#include "runtime/entry.hpp"
#include "runtime/object.hpp"
#include "runtime/results.hpp"

namespace tolvar::py {

// Runs a body and converts its result; NULL with an error set on failure.
template <class F>
PyObject* invoke(F&& body) noexcept {
  PyObject* result = nullptr;
  guarded([&] {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      result = Py_NewRef(Py_None);
    } else {
      result = to_py(body()).release();
    }
  });
  return result;
}

template <const Signature& S, auto Body>
PyObject* method_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    Args a(S, args, kwargs);
    return Body(self, a);
  });
}
template <const Signature& S, auto Body>
PyObject* static_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    Args a(S, args, kwargs);
    return Body(a);
  });
}
template <const Signature& S, auto Body>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    Args a(S, args, kwargs);
    return Body(type, a);
  });
}
template <auto Body>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return invoke([&] { return Body(self); });
}
template <auto Body>
PyObject* static_noargs_entry(PyObject*, PyObject*) {
  return invoke([&] { return Body(); });
}
template <auto Body>
PyObject* unary_entry(PyObject* self) {
  return invoke([&] { return Body(self); });
}
template <auto Body>
PyObject* getter_entry(PyObject* self, void*) {
  return invoke([&] { return Body(self); });
}
template <auto Body>
PyObject* binary_entry(PyObject* left, PyObject* right) {
  return invoke([&] { return Body(left, right); });
}
template <auto Body>
PyObject* ternary_entry(PyObject* first, PyObject* second, PyObject* third) {
  return invoke([&] { return Body(first, second, third); });
}
template <auto Body>
PyObject* compare_entry(PyObject* left, PyObject* right, int op) {
  return invoke([&] { return Body(left, right, op); });
}
template <auto Body>
Py_ssize_t length_entry(PyObject* self) {
  Py_ssize_t length = -1;
  guarded([&] { length = Py_ssize_t(Body(self)); });
  return length;
}
template <auto Body>
int contains_entry(PyObject* self, PyObject* item) {
  int found = -1;
  guarded([&] { found = Body(self, item) ? 1 : 0; });
  return found;
}
// Setters get the field name as the descriptor's closure, for "argument '{}': {}".
[[noreturn]] void raise_cannot_delete();
template <auto Body>
int setter_entry(PyObject* self, PyObject* value, void* closure) {
  return guarded([&] {
    if (!value) raise_cannot_delete();
    Body(self, value, static_cast<const char*>(closure));
  })
             ? 0
             : -1;
}
template <auto Build>
PyObject* class_attribute_entry() {
  return invoke([] { return Build(); });
}

inline Member function_member(MemberKind kind, const char* name, void* function, int flags = 0) {
  return Member{kind, name, function, flags};
}
template <class Function>
void* entry_address(Function* function) {
  return reinterpret_cast<void*>(function);
}

// An instance method with parameters: Body(PyObject* self, Args& a) -> value.
template <const Signature& S, auto Body>
Member method(const char* doc) {
  return {MemberKind::Method,           S.name, entry_address(&method_entry<S, Body>),
          METH_VARARGS | METH_KEYWORDS, &S,     doc};
}
// An instance method without parameters: Body(PyObject* self) -> value.
template <auto Body>
Member method_noargs(const char* name, const char* doc) {
  return {MemberKind::Method, name, entry_address(&noargs_entry<Body>), METH_NOARGS, nullptr, doc};
}
// A static method: Body(Args& a) -> value, or Body() -> value without parameters.
template <const Signature& S, auto Body>
Member static_method(const char* doc) {
  return {MemberKind::Method,
          S.name,
          entry_address(&static_entry<S, Body>),
          METH_VARARGS | METH_KEYWORDS | METH_STATIC,
          &S,
          doc};
}
template <auto Body>
Member static_method_noargs(const char* name, const char* doc) {
  return {MemberKind::Method,        name,    entry_address(&static_noargs_entry<Body>),
          METH_NOARGS | METH_STATIC, nullptr, doc};
}
// The constructor: Body(PyTypeObject* type, Args& a) -> Ref from new_object_of<C>(type, ...).
// Its signature also heads the class's documentation.
template <const Signature& S, auto Body>
Member constructor() {
  return {MemberKind::Slot, nullptr, entry_address(&constructor_entry<S, Body>), Py_tp_new, &S};
}
// A computed read-only attribute: Body(PyObject* self) -> value.
template <auto Body>
Member getter(const char* name) {
  return function_member(MemberKind::Getter, name, entry_address(&getter_entry<Body>));
}
// A setter: Body(PyObject* self, PyObject* value, const char* name); deletion is refused first.
template <auto Body>
Member setter(const char* name) {
  return function_member(MemberKind::Setter, name, entry_address(&setter_entry<Body>));
}
// A class attribute built when the type is created: Build() -> value.
template <auto Build>
Member class_attribute(const char* name) {
  return function_member(MemberKind::ClassAttribute, name,
                         entry_address(&class_attribute_entry<Build>));
}

// A protocol slot; the body's shape follows the slot: unary slots Body(self), binary operators
// and the subscript Body(left, right), power Body(base, exponent, modulus), rich comparison
// Body(left, right, op), lengths Body(self) -> size, containment Body(self, item) -> bool.
template <int Slot, auto Body>
Member slot() {
  void* entry;
  if constexpr (Slot == Py_tp_richcompare) {
    entry = entry_address(&compare_entry<Body>);
  } else if constexpr (Slot == Py_mp_length || Slot == Py_sq_length) {
    entry = entry_address(&length_entry<Body>);
  } else if constexpr (Slot == Py_sq_contains) {
    entry = entry_address(&contains_entry<Body>);
  } else if constexpr (Slot == Py_nb_power) {
    entry = entry_address(&ternary_entry<Body>);
  } else if constexpr (Slot == Py_nb_add || Slot == Py_nb_subtract || Slot == Py_nb_multiply ||
                       Slot == Py_nb_true_divide || Slot == Py_nb_remainder || Slot == Py_nb_and ||
                       Slot == Py_nb_or || Slot == Py_nb_rshift || Slot == Py_mp_subscript) {
    entry = entry_address(&binary_entry<Body>);
  } else {
    entry = entry_address(&unary_entry<Body>);
  }
  return {MemberKind::Slot, nullptr, entry, Slot};
}

// Plain data fields. `field` reads value.*Field (no borrow for frozen classes, a shared borrow
// otherwise) and converts it with to_py; `settable_field` adds the setter: convert (a TypeError
// named after the field), then an exclusive borrow, then store.
template <class C, auto Field>
Member field(const char* name) {
  return getter<[](PyObject* self) { return (*borrow<C>(self)).*Field; }>(name);
}
template <class C, auto Field>
Member field_setter(const char* name) {
  return setter<[](PyObject* self, PyObject* value, const char* field_name) {
    using T = std::remove_cvref_t<decltype(std::declval<typename C::Value&>().*Field)>;
    T converted = [&] {
      try {
        return Convert<T>::from(value);
      } catch (const PythonError&) {
        raise_argument_error(field_name);
      }
    }();
    (*borrow_mut<C>(self)).*Field = std::move(converted);
  }>(name);
}

// A read-only attribute holding a Python object stored in the value (the same object on every
// read).
template <class C, auto Field>
Member object_member(const char* name) {
  alignas(typename C::Object) unsigned char storage[sizeof(typename C::Object)];
  auto* object = reinterpret_cast<typename C::Object*>(storage);
  auto* field = reinterpret_cast<unsigned char*>(&(object->value.*Field));
  return {MemberKind::ObjectMember,   name, nullptr, 0, nullptr, nullptr,
          Py_ssize_t(field - storage)};
}

}  // namespace tolvar::py
