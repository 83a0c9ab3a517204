#pragma once
// Argument unpacking: positional and keyword arguments matched against a Signature, with the
// interpreter's TypeError texts. Arguments are then converted one by one, in the order the body
// reads them; a converter's TypeError is re-raised as "argument '{}': {}".
#include <array>
#include <optional>
#include <span>
#include <tuple>

#include "runtime/convert.hpp"
#include "runtime/signature.hpp"

namespace tolvar::py {

// Replaces a pending TypeError (exactly that type) by TypeError "argument '{name}': {message}"
// carrying the original's __cause__; other errors stay as they are. Always throws.
[[noreturn]] void raise_argument_error(const char* name);

// Convert<T>::from(object), its TypeError named after the parameter or field `name`.
template <class T>
T convert_argument(PyObject* object, const char* name) {
  try {
    return Convert<T>::from(object);
  } catch (const PythonError&) {
    raise_argument_error(name);
  }
}

// Fills slots[i] with the object passed for parameter i (borrowed) or leaves it NULL, or raises
// the interpreter's TypeError for a wrong count, an unknown or repeated keyword, or a missing
// required argument. `kwargs` may be NULL.
void unpack_arguments(const CallableName& callable, std::span<const char* const> names,
                      std::size_t required, PyObject* args, PyObject* kwargs, PyObject** slots);

template <const auto& S>
class Args {
 public:
  Args(const CallableName& callable, PyObject* args, PyObject* kwargs) {
    unpack_arguments(callable, kNames, Sig::required, args, kwargs, slots_.data());
  }
  // "a, b=1.0": the parameters as the documentation lists them.
  static std::string parameters() { return parameter_text<S>(); }

  // Argument I converted to its declared type: the default when it was not passed, and for
  // parameters whose default is None, std::nullopt when absent or None.
  template <std::size_t I>
  auto get() const {
    static_assert(I < Sig::size, "the signature has no parameter at this index");
    const auto& param = std::get<I>(S.params);
    using P = std::remove_cvref_t<decltype(param)>;
    using T = typename P::Type;
    PyObject* object = slots_[I];
    if constexpr (P::presence == Presence::NoneDefault) {
      if (!object || object == Py_None) return std::optional<T>();
      return std::optional<T>(convert_argument<T>(object, param.name));
    } else if constexpr (P::presence == Presence::Default) {
      if (!object) return T(param.value);
      return convert_argument<T>(object, param.name);
    } else {
      return convert_argument<T>(object, param.name);
    }
  }

 private:
  using Sig = std::remove_cvref_t<decltype(S)>;
  static constexpr auto kNames = S.names();
  std::array<PyObject*, Sig::size> slots_{};
};

}  // namespace tolvar::py
