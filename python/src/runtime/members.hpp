#pragma once
// Builders of a class's declaration table. Each builder instantiates the one generic entry of
// its shape around a body, so the body only unpacks, calls the engine and returns a C++ value;
// the entry guards it, converts the result with to_py and maps every failure.
//
// A body's parameters say what it needs: a body that takes Args<S>& has the parameters of S,
// one that does not takes none (and the interpreter refuses any argument).
#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "runtime/args.hpp"
#include "runtime/entry.hpp"
#include "runtime/object.hpp"
#include "runtime/results.hpp"

namespace tolvar::py {

// The Python name of a member, given as a template argument: method<"resample", body>.
template <std::size_t N>
struct MemberName {
  char text[N];
  consteval MemberName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Args<S> when the body's last parameter is Args<S>&, void otherwise.
template <class T>
struct args_parameter {
  using type = void;
};
template <const auto& S>
struct args_parameter<Args<S>&> {
  using type = Args<S>;
};
template <class F>
struct body_args {
  using type = void;
};
template <class R, class... A>
  requires(sizeof...(A) > 0)
struct body_args<R (*)(A...)> {
  using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
  using type = typename args_parameter<Last>::type;
};
template <auto Body>
using BodyArgs = typename body_args<decltype(Body)>::type;
template <auto Body>
inline constexpr bool takes_args = !std::is_void_v<BodyArgs<Body>>;

inline std::string no_parameters() { return {}; }
template <auto Body>
constexpr auto parameters_of() -> std::string (*)() {
  if constexpr (takes_args<Body>)
    return &BodyArgs<Body>::parameters;
  else
    return &no_parameters;
}

// The class part of a callable's display name; void for the functions of a submodule.
template <class C>
const char* class_name() {
  if constexpr (std::is_void_v<C>)
    return nullptr;
  else
    return C::decl.name;
}

// Runs a body and converts its result; NULL with an error set on failure.
template <class F>
PyObject* invoke(F&& body) noexcept {
  Ref result;
  const bool done = guarded([&] {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      result = Ref::borrow(Py_None);
    } else {
      result = to_py(body());
    }
  });
  return done ? result.release() : nullptr;
}

template <class C, MemberName N, auto Body>
PyObject* method_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    BodyArgs<Body> a({class_name<C>(), N.text}, args, kwargs);
    return Body(self, a);
  });
}
template <class C, MemberName N, auto Body>
PyObject* static_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    BodyArgs<Body> a({class_name<C>(), N.text}, args, kwargs);
    return Body(a);
  });
}
inline constexpr Signature<> kNoParameters{};
template <class C, auto Body>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return invoke([&] {
    if constexpr (takes_args<Body>) {
      BodyArgs<Body> a({C::decl.name, "__new__"}, args, kwargs);
      return Body(type, a);
    } else {
      Args<kNoParameters> a({C::decl.name, "__new__"}, args, kwargs);
      return Body(type);
    }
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
  return guarded([&] { length = Py_ssize_t(Body(self)); }) ? length : -1;
}
template <auto Body>
int contains_entry(PyObject* self, PyObject* item) {
  int found = -1;
  return guarded([&] { found = Body(self, item) ? 1 : 0; }) ? found : -1;
}
template <auto Build>
PyObject* class_attribute_entry() {
  return invoke([] { return Build(); });
}

// Plain data fields: value.*Field read under a shared borrow (none for frozen classes), and
// stored by converting first (a TypeError named after the field), then borrowing exclusively.
template <class M, class V>
V field_owner(M V::*);
template <class M, class V>
M field_type(M V::*);
template <class C, auto Field>
PyObject* field_entry(PyObject* self, void*) {
  return invoke([&] { return (*borrow<C>(self)).*Field; });
}
[[noreturn]] void raise_cannot_delete();
template <class C, MemberName N, auto Field>
int field_setter_entry(PyObject* self, PyObject* value, void*) {
  return guarded([&] {
    if (!value) raise_cannot_delete();
    auto converted = convert_argument<decltype(field_type(Field))>(value, N.text);
    (*borrow_mut<C>(self)).*Field = std::move(converted);
  })
             ? 0
             : -1;
}

template <class Function>
void* entry_address(Function* function) {
  return reinterpret_cast<void*>(function);
}

// The entry of a static method or function, with or without parameters.
template <class C, MemberName N, auto Body>
void* static_entry_of() {
  if constexpr (takes_args<Body>)
    return entry_address(&static_entry<C, N, Body>);
  else
    return entry_address(&static_noargs_entry<Body>);
}

// The table entry of a method or function calling `entry`; `flags` is METH_STATIC or 0.
template <auto Body>
Member method_member(const char* name, void* entry, int flags, const char* doc) {
  flags |= takes_args<Body> ? METH_VARARGS | METH_KEYWORDS : METH_NOARGS;
  return {.kind = MemberKind::Method,
          .name = name,
          .function = entry,
          .flags = flags,
          .parameters = parameters_of<Body>(),
          .doc = doc};
}

// The builders that need the class: PyClass derives from these, so inside the definition of a
// class's `decl` they are named without the class, and every entry knows the class it serves.
template <class C>
struct ClassMembers {
  // An instance method: Body(PyObject* self, Args<S>& a) -> value, or Body(PyObject* self).
  template <MemberName N, auto Body>
  static Member method(const char* doc) {
    void* entry;
    if constexpr (takes_args<Body>)
      entry = entry_address(&method_entry<C, N, Body>);
    else
      entry = entry_address(&noargs_entry<Body>);
    return method_member<Body>(N.text, entry, 0, doc);
  }
  // A static method: Body(Args<S>& a) -> value, or Body().
  template <MemberName N, auto Body>
  static Member static_method(const char* doc) {
    return method_member<Body>(N.text, static_entry_of<C, N, Body>(), METH_STATIC, doc);
  }
  // The constructor: Body(PyTypeObject* type, Args<S>& a), or Body(PyTypeObject* type), making
  // the object with new_object_of<C>(type, ...). Its parameters head the class documentation.
  template <auto Body>
  static Member constructor() {
    return {.kind = MemberKind::Slot,
            .function = entry_address(&constructor_entry<C, Body>),
            .flags = Py_tp_new,
            .parameters = parameters_of<Body>()};
  }
  // A read-only field of the value, converted with to_py; settable_field can also be set.
  // An attribute's `doc` may be empty: the attribute then has no documentation.
  template <MemberName N, auto Field>
  static Member field(const char* doc) {
    static_assert(std::is_same_v<decltype(field_owner(Field)), typename C::Value>,
                  "a field of another value type");
    return {.kind = MemberKind::Attribute,
            .name = N.text,
            .function = entry_address(&field_entry<C, Field>),
            .doc = doc};
  }
  template <MemberName N, auto Field>
  static Member settable_field(const char* doc) {
    Member member = field<N, Field>(doc);
    member.setter = entry_address(&field_setter_entry<C, N, Field>);
    return member;
  }
  // A read-only attribute holding a Python object (a Ref) stored in the value: the same object
  // on every read.
  template <MemberName N, auto Field>
  static Member object_member(const char* doc) {
    static_assert(std::is_same_v<decltype(field_owner(Field)), typename C::Value>,
                  "a field of another value type");
    alignas(typename C::Object) unsigned char storage[sizeof(typename C::Object)];
    auto* object = reinterpret_cast<typename C::Object*>(storage);
    auto* field = reinterpret_cast<unsigned char*>(&(object->value.*Field));
    return {
        .kind = MemberKind::ObjectMember, .name = N.text, .doc = doc, .offset = field - storage};
  }
};

// A computed read-only attribute: Body(PyObject* self) -> value.
template <MemberName N, auto Body>
Member getter(const char* doc) {
  return {.kind = MemberKind::Attribute,
          .name = N.text,
          .function = entry_address(&getter_entry<Body>),
          .doc = doc};
}

// A function of a submodule: Body(Args<S>& a) -> value, or Body().
template <MemberName N, auto Body>
Member function(const char* doc) {
  return method_member<Body>(N.text, static_entry_of<void, N, Body>(), 0, doc);
}

// A class attribute built when the type is created: Build() -> value.
template <auto Build>
Member class_attribute(const char* name) {
  return {MemberKind::ClassAttribute, name, entry_address(&class_attribute_entry<Build>)};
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
  return {.kind = MemberKind::Slot, .function = entry, .flags = Slot};
}

}  // namespace tolvar::py
