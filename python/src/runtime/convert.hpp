#pragma once
// Converters from Python objects to engine values: Convert<T>::from(object) returns the value or
// throws PythonError. Argument unpacking wraps their TypeErrors with the parameter's name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/ref.hpp"

namespace tolvar::py {

// TypeError "'{}' object cannot be cast as '{}'" with the object's type and `target`.
[[noreturn]] void raise_cast_error(PyObject* object, std::string_view target);

template <class T, class Enable = void>
struct Convert;

template <>
struct Convert<double> {
  static double from(PyObject* object) {
    if (PyFloat_CheckExact(object)) return PyFloat_AS_DOUBLE(object);
    double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw_python_error();
    return value;
  }
};

template <>
struct Convert<std::uint64_t> {
  static std::uint64_t from(PyObject* object);
};

template <>
struct Convert<std::int64_t> {
  static std::int64_t from(PyObject* object);
};

template <>
struct Convert<std::string_view> {  // valid while the object lives
  static std::string_view from(PyObject* object);
};

template <>
struct Convert<std::string> {
  static std::string from(PyObject* object) {
    return std::string(Convert<std::string_view>::from(object));
  }
};

// The object itself, borrowed for the call (a parameter the body reads in its own way).
template <>
struct Convert<PyObject*> {
  static PyObject* from(PyObject* object) { return object; }
};

// The checks every vector conversion makes first: a str is refused, then a non-sequence.
void check_sequence(PyObject* object);
// The object's len() as a count of items to reserve room for: 0 when it cannot be read, and
// capped at limits::kMaxReservedSequenceBytes of items.
std::size_t reservation_hint(PyObject* object, std::size_t item_size);

// Any sequence but a str, its items converted in turn; the first failure stops it.
template <class T>
std::vector<T> sequence_items(PyObject* object) {
  check_sequence(object);
  std::vector<T> out;
  out.reserve(reservation_hint(object, sizeof(T)));
  Ref iterator = owned(PyObject_GetIter(object));
  while (PyObject* item = PyIter_Next(iterator.get())) {
    Ref held = Ref::steal(item);
    out.push_back(Convert<T>::from(item));
  }
  if (PyErr_Occurred()) throw_python_error();
  return out;
}

template <class T>
struct Convert<std::vector<T>> {
  static std::vector<T> from(PyObject* object) { return sequence_items<T>(object); }
};

// A one-dimensional native float64 buffer (a NumPy array, say), held while this lives. The
// values are copied out without a Python call per element, in one pass over memory.
class Float64Buffer {
 public:
  Float64Buffer() = default;
  Float64Buffer(const Float64Buffer&) = delete;
  Float64Buffer& operator=(const Float64Buffer&) = delete;
  ~Float64Buffer();

  // False when the object exposes no such buffer.
  bool acquire(PyObject* object);
  Py_ssize_t count() const { return view_.shape[0]; }
  // Appends the values [first, last) to `out`.
  void append_to(std::vector<double>& out, Py_ssize_t first, Py_ssize_t last) const;

 private:
  Py_buffer view_{};
  bool held_ = false;
};

// Sequences of floats: lists and tuples of floats, float64 buffers (NumPy arrays) read
// without a Python call per element, then any other sequence.
template <>
struct Convert<std::vector<double>> {
  static std::vector<double> from(PyObject* object);
};

// A tuple (or subclass) of exactly two items, each converted in turn.
[[noreturn]] void raise_tuple_length(Py_ssize_t expected, Py_ssize_t got);
template <class A, class B>
struct Convert<std::pair<A, B>> {
  static std::pair<A, B> from(PyObject* object) {
    if (!PyTuple_Check(object)) raise_cast_error(object, "tuple");
    if (PyTuple_GET_SIZE(object) != 2) raise_tuple_length(2, PyTuple_GET_SIZE(object));
    A first = Convert<A>::from(PyTuple_GET_ITEM(object, 0));
    return {std::move(first), Convert<B>::from(PyTuple_GET_ITEM(object, 1))};
  }
};

// A dict (or subclass), checked but not converted; read it with for_each_item.
struct Dict {
  PyObject* object;
};
template <>
struct Convert<Dict> {
  static Dict from(PyObject* object) {
    if (!PyDict_Check(object)) raise_cast_error(object, "dict");
    return {object};
  }
};

[[noreturn]] void fail_dict_changed(bool size_changed);

// Calls f(key, value) for each entry in iteration order. A dictionary changed by f (through
// Python code it runs) is an internal failure, as iteration would no longer be defined. The
// keys are taken first and held, so that a key removed and another added in its place (the
// size unchanged) is seen: each step must meet the key found there at the start.
template <class F>
void for_each_item(Dict dict, F&& f) {
  const Ref keys = owned(PyDict_Keys(dict.object));
  const Py_ssize_t size = PyList_GET_SIZE(keys.get());
  Py_ssize_t read = 0, position = 0;
  PyObject *key, *value;
  while (PyDict_Next(dict.object, &position, &key, &value)) {
    if (read == size || key != PyList_GET_ITEM(keys.get(), read)) fail_dict_changed(false);
    ++read;
    Ref held_value = Ref::borrow(value);
    f(key, value);
    if (PyDict_GET_SIZE(dict.object) != size) fail_dict_changed(true);
  }
  if (read != size) fail_dict_changed(false);
}

}  // namespace tolvar::py
