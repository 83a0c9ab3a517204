#pragma once
// Argument unpacking: positional and keyword arguments matched against a Signature, with the
// interpreter's TypeError texts. Arguments are then converted one by one, in declaration order,
// by the body; a converter's TypeError is re-raised as "argument '{}': {}".
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/convert.hpp"
#include "runtime/object.hpp"
#include "runtime/signature.hpp"

namespace tolvar::py {

// Replaces a pending TypeError (exactly that type) by TypeError "argument '{name}': {message}"
// carrying the original's __cause__; other errors stay as they are. Always throws.
[[noreturn]] void raise_argument_error(const char* name);

// The default's Python literal; an internal failure for "...", None and required parameters.
const char* literal_default(const Param& param);

// A default written as a Python literal in the signature, read as T.
template <class T>
T default_value(const Param& param) {
  const char* text = literal_default(param);
  if constexpr (std::is_same_v<T, bool>) {
    return std::string_view(text) == "True";
  } else if constexpr (std::is_floating_point_v<T>) {
    return std::strtod(text, nullptr);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(std::strtoull(text, nullptr, 10));
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string_view quoted = text;  // '...' without its quotes
    return std::string(quoted.substr(1, quoted.size() - 2));
  } else {
    throw InternalFailure(std::string("no literal default of this type for ") + param.name);
  }
}

class Args {
 public:
  Args(const Signature& signature, PyObject* args, PyObject* kwargs);

  // The object passed for parameter i (borrowed), or nullptr when it was not passed.
  PyObject* object(std::size_t i) const { return slots_[i]; }
  bool given(std::size_t i) const { return slots_[i] != nullptr; }
  // Not given, or given as None: how parameters whose default is None are read.
  bool absent(std::size_t i) const { return !slots_[i] || slots_[i] == Py_None; }

  // The converted argument; when not passed, the default of the signature.
  template <class T>
  T get(std::size_t i) const {
    if (!slots_[i]) return default_value<T>(param(i));
    return convert<T>(i);
  }
  // The converted argument, or `fallback` when not passed (defaults written "...").
  template <class T>
  T get_or(std::size_t i, T fallback) const {
    return slots_[i] ? convert<T>(i) : std::move(fallback);
  }
  // Parameters whose default is None.
  template <class T>
  std::optional<T> optional(std::size_t i) const {
    if (absent(i)) return std::nullopt;
    return convert<T>(i);
  }

  // Arguments of the module's own classes, borrowed until the holder goes away.
  template <class C>
  Shared<C> borrow(std::size_t i) const {
    return borrow_as<C, false>(i);
  }
  template <class C>
  Exclusive<C> borrow_mut(std::size_t i) const {
    return borrow_as<C, true>(i);
  }
  template <class C>
  std::optional<Shared<C>> optional_borrow(std::size_t i) const {
    if (absent(i)) return std::nullopt;
    return borrow<C>(i);
  }

 private:
  const Param& param(std::size_t i) const { return signature_.params[i]; }
  PyObject* required(std::size_t i) const;
  template <class C, bool Exclusive>
  Borrow<C, Exclusive> borrow_as(std::size_t i) const {
    try {
      return Borrow<C, Exclusive>(required(i));
    } catch (const PythonError&) {
      raise_argument_error(param(i).name);
    }
  }
  template <class T>
  T convert(std::size_t i) const {
    try {
      return Convert<T>::from(required(i));
    } catch (const PythonError&) {
      raise_argument_error(param(i).name);
    }
  }

  const Signature& signature_;
  PyObject* slots_[kMaxParams] = {};
};

}  // namespace tolvar::py
