#pragma once
// The module's exception hierarchy and the mapping of engine errors onto it.
#include <string_view>
#include <utility>

#include "runtime/ref.hpp"
#include "util/result.hpp"
#include "util/stop_request.hpp"

namespace tolvar::py {

// The four classes (borrowed), created on first use; NULL with an error set on failure.
PyObject* tolvar_error_type();
PyObject* parse_error_type();
PyObject* semantic_error_type();
PyObject* evaluation_error_type();

// Raises the exception class chosen by the error's kind, with the error's text as its message.
[[noreturn]] void raise_engine_error(const EngineError& error);
[[noreturn]] void raise_evaluation_error(std::string_view message);

// The value of an engine result, or its error raised. A call that was asked to stop raises what
// the stop check left pending, whatever the engine returned.
template <class T>
T or_raise(Result<T> result) {
  if (installed_stop_raised()) throw_python_error();
  if (!result) raise_engine_error(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tolvar::py
