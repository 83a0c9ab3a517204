/*
 * Matches a call's positional tuple and keyword dict against a list of parameter names, writes the
 * objects passed (borrowed) into per-parameter slots, and raises TypeErrors worded like the
 * interpreter's. Surplus positionals are checked first, then keywords, then missing required
 * parameters. raise_argument_error runs later, when a slot's conversion fails, and renames the
 * pending TypeError after its parameter.
 */
#include "runtime/args.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "fmt/format.h"

namespace tolvar::py {
namespace {

[[noreturn]] void raise_type_error(const std::string& message) { raise(PyExc_TypeError, message); }

const char* were(std::size_t n) { return n == 1 ? "was" : "were"; }

std::string quoted_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names read 'p0' and 'p1'; three read 'a', 'b', and 'c'.
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    (out += '\'') += names[i];
    out += '\'';
  }
  return out;
}

// Formatted by the interpreter, so a key that has no UTF-8 form (a lone surrogate) still shows.
[[noreturn]] void raise_unexpected_keyword(const CallableName& callable, PyObject* key) {
  const std::string display = display_name(callable);
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", display.c_str(), key);
  throw PythonError{};
}

}  // namespace

void raise_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PythonError{};
  Ref error = fetch_exception();
  // Only an exact TypeError is rewrapped; an instance of a subclass is put back untouched, so its
  // type survives.
  if (Py_TYPE(error.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_exception(std::move(error));
    throw PythonError{};
  }
  std::string message = fmt::format("argument '{}': {}", name, str_or(error.get(), ""));
  Ref text = owned(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
  Ref wrapped = owned(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  // GetCause returns a new reference and SetCause steals it, so the cause moves to the wrapper
  // without a leak.
  if (PyObject* cause = PyException_GetCause(error.get()))
    PyException_SetCause(wrapped.get(), cause);
  restore_exception(std::move(wrapped));
  throw PythonError{};
}

void unpack_arguments(const CallableName& callable, std::span<const char* const> names,
                      std::size_t required, PyObject* args, PyObject* kwargs, PyObject** slots) {
  const std::size_t total = names.size();
  const std::size_t n = args ? std::size_t(PyTuple_GET_SIZE(args)) : 0;
  for (std::size_t i = 0; i < std::min(n, total); ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  // SmcConfig's four parameters are all optional, so five positionals give "takes from 0 to 4
  // positional arguments but 5 were given".
  if (n > total) {
    if (required == total)
      raise_type_error(fmt::format("{} takes {} positional arguments but {} {} given",
                                   display_name(callable), total, n, were(n)));
    raise_type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given",
                                 display_name(callable), required, total, n, were(n)));
  }
  if (kwargs) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      Py_ssize_t size = 0;
      // A key that is not a str, or has no UTF-8 form, leaves name null and is reported as an
      // unexpected keyword.
      const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
      if (!name) PyErr_Clear();
      std::size_t i = 0;
      while (name && i < total && std::string_view(name, size_t(size)) != names[i]) ++i;
      if (!name || i == total) raise_unexpected_keyword(callable, key);
      // Slots start NULL because Args zero-fills them, so a filled slot here came from a
      // positional argument: SprtConfig(0.1, p0=0.2) fails for 'p0'.
      if (slots[i])
        raise_type_error(fmt::format("{} got multiple values for argument '{}'",
                                     display_name(callable), names[i]));
      slots[i] = value;
    }
  }
  if (n < required) {
    std::vector<const char*> missing;
    // Only the required parameters beyond the positional count are checked, since keywords may
    // have filled them: SprtConfig(p1=0.2) reports only 'p0' as missing.
    for (std::size_t i = n; i < required; ++i)
      if (!slots[i]) missing.push_back(names[i]);
    if (!missing.empty())
      raise_type_error(fmt::format(
          "{} missing {} required positional {}: {}", display_name(callable), missing.size(),
          missing.size() == 1 ? "argument" : "arguments", quoted_names(missing)));
  }
}

}  // namespace tolvar::py
