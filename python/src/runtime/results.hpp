#pragma once
// Result conversion: to_py(value) turns what a body returns into a new Python object. Floats,
// integers, booleans, text, optionals (None), pairs and tuples (tuple), vectors of floats
// (a NumPy float64 array that owns a private buffer), other vectors (list), IdMap (dict keyed
// by id, in source order), and values of the module's classes (a new object of that class).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/object.hpp"
#include "runtime/ref.hpp"
#include "util/stop_blocks.hpp"

namespace tolvar::py {

// A one-dimensional, writeable float64 array that takes over the vector's buffer.
Ref to_numpy(std::vector<double> values);

// Results keyed by id; becomes a dict (a repeated id keeps its first position, last value).
template <class T>
struct IdMap {
  std::vector<std::pair<std::string, T>> entries;
};

// Whether V is an instance of the template Of (std::vector<double>, IdMap<Ref>, ...).
template <class V, template <class...> class Of>
inline constexpr bool is_instance_of = false;
template <template <class...> class Of, class... Args>
inline constexpr bool is_instance_of<Of<Args...>, Of> = true;

template <class T>
Ref to_py(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, Ref>) {
    if (!value) throw_python_error();  // a body that lost its result without an error
    return Ref(std::forward<T>(value));
  } else if constexpr (std::is_same_v<V, PyObject*>) {
    return owned(value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return Ref::borrow(value ? Py_True : Py_False);
  } else if constexpr (std::is_floating_point_v<V>) {
    return owned(PyFloat_FromDouble(double(value)));
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    return owned(PyLong_FromUnsignedLongLong(value));
  } else if constexpr (std::is_integral_v<V>) {
    return owned(PyLong_FromLongLong(value));
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    std::string_view text = value;
    return owned(PyUnicode_FromStringAndSize(text.data(), Py_ssize_t(text.size())));
  } else if constexpr (has_class<V>) {
    return new_object<typename class_of<V>::type>(std::forward<T>(value));
  } else if constexpr (std::is_same_v<V, std::vector<double>>) {
    return to_numpy(std::forward<T>(value));
  } else if constexpr (is_instance_of<V, std::vector>) {
    Ref list = owned(PyList_New(Py_ssize_t(value.size())));
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Tens of millions of items take seconds; the stop check left its exception pending.
      if (stop_requested_at(i)) throw_python_error();
      PyList_SET_ITEM(list.get(), i, to_py(std::move(value[i])).release());
    }
    return list;
  } else if constexpr (requires { std::tuple_size<V>::value; }) {
    return std::apply(
        [](auto&&... items) {
          Ref converted[] = {to_py(std::forward<decltype(items)>(items))...};
          Ref tuple = owned(PyTuple_New(Py_ssize_t(sizeof...(items))));
          for (std::size_t i = 0; i < sizeof...(items); ++i)
            PyTuple_SET_ITEM(tuple.get(), i, converted[i].release());
          return tuple;
        },
        std::forward<T>(value));
  } else if constexpr (is_instance_of<V, IdMap>) {
    // The dict and None paths take IdMap and std::optional only, not whatever has `entries` or
    // `has_value`: a body that returns a value of one of the module's classes (a MultiMonitor,
    // a FormulaBank, a LiftingRegistry) from a file that does not include its class's header, or
    // a Result it did not unwrap, fails the build at the static_assert below instead of
    // becoming a dict or None.
    Ref dict = owned(PyDict_New());
    for (auto& [id, result] : value.entries) {
      Ref key = to_py(id), item = to_py(std::move(result));
      check_status(PyDict_SetItem(dict.get(), key.get(), item.get()));
    }
    return dict;
  } else if constexpr (is_instance_of<V, std::optional>) {
    return value ? to_py(std::move(*value)) : Ref::borrow(Py_None);
  } else {
    static_assert(!sizeof(V), "no conversion of this type to a Python object");
  }
}

}  // namespace tolvar::py
