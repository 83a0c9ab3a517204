#pragma once
// Enum classes: members are class attributes (one object each, made when the class is set up;
// every other operation returning a member makes a new object), int() gives the value, repr and
// str print "Class.Member", and == / != compare with members of the same class or with
// integers. No constructor, no hash, no ordering.
//
//   struct TimeModeClass : EnumClass<TimeModeClass, TimeMode> {
//     static constexpr const char* name = "TimeMode";
//     static constexpr const char* doc = "How time between samples is read.";
//     static constexpr std::array names = {"Discrete", "Dense"};
//   };
//   TOLVAR_PY_VALUE_CLASS(TimeModeClass);
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/py_class.hpp"

namespace tolvar::py {

// Reads `other` as a signed 64-bit integer (int, bool, or anything with __index__).
bool read_enum_operand(PyObject* other, std::int64_t& out);

template <class Self, class E>
struct EnumClass : PyClass<Self, E> {
  static const char* member_name(E value) { return Self::names[std::size_t(value)]; }

  static std::string repr(PyObject* self) {
    return std::string(Self::name) + "." + member_name(*borrow<Self>(self));
  }
  static std::uint64_t to_int(PyObject* self) { return std::uint64_t(*borrow<Self>(self)); }
  static Ref compare(PyObject* self, PyObject* other, int op) {
    E mine;
    try {
      mine = *borrow<Self>(self);
    } catch (const PythonError&) {
      PyErr_Clear();
      return Ref::borrow(Py_NotImplemented);
    }
    if (op != Py_EQ && op != Py_NE) return Ref::borrow(Py_NotImplemented);
    std::int64_t theirs;
    if (is_instance<Self>(other)) {
      theirs = std::int64_t(*borrow<Self>(other));
    } else if (!read_enum_operand(other, theirs)) {
      return Ref::borrow(Py_NotImplemented);
    }
    return to_py((std::int64_t(mine) == theirs) == (op == Py_EQ));
  }

  template <std::size_t I>
  static Ref member() {
    return new_object<Self>(E(I));
  }
  template <std::size_t... I>
  static auto make_members(std::index_sequence<I...>) {
    return std::array{class_attribute<&member<I>>(Self::names[I])..., slot<Py_tp_repr, &repr>(),
                      slot<Py_nb_int, &to_int>(), slot<Py_tp_richcompare, &compare>()};
  }

  static std::vector<Member> members() {
    const auto table = make_members(std::make_index_sequence<Self::names.size()>());
    return {table.begin(), table.end()};
  }
  inline static const ClassDecl decl{Self::name, Self::doc, members()};
};

}  // namespace tolvar::py
