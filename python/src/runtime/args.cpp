#include "runtime/args.hpp"

#include <cstdlib>
#include <cstring>

#include "fmt/format.h"

namespace tolvar::py {
namespace {

[[noreturn]] void raise_type_error(const std::string& message) { raise(PyExc_TypeError, message); }

const char* were(std::size_t n) { return n == 1 ? "was" : "were"; }

std::string quoted_names(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    (out += '\'') += names[i];
    out += '\'';
  }
  return out;
}

// Formatted by the interpreter, so a key that has no UTF-8 form (a lone surrogate) still shows.
[[noreturn]] void raise_unexpected_keyword(const Signature& signature, PyObject* key) {
  const std::string callable = display_name(signature);
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", callable.c_str(),
               key);
  throw PythonError{};
}

}  // namespace

void raise_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PythonError{};
  Ref error = fetch_exception();
  if (Py_TYPE(error.get()) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_exception(std::move(error));
    throw PythonError{};
  }
  std::string message = fmt::format("argument '{}': {}", name, str_or(error.get(), ""));
  Ref text = owned(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
  Ref wrapped = owned(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (PyObject* cause = PyException_GetCause(error.get()))
    PyException_SetCause(wrapped.get(), cause);
  restore_exception(std::move(wrapped));
  throw PythonError{};
}

const char* literal_default(const Param& param) {
  const char* text = param.default_text;
  if (!text || std::strcmp(text, "...") == 0 || std::strcmp(text, "None") == 0)
    throw InternalFailure(fmt::format("parameter '{}' has no literal default", param.name));
  return text;
}

PyObject* Args::required(std::size_t i) const {
  if (!slots_[i]) throw InternalFailure(fmt::format("parameter '{}' was not given", param(i).name));
  return slots_[i];
}

Args::Args(const Signature& signature, PyObject* args, PyObject* kwargs) : signature_(signature) {
  const std::size_t total = signature.count, required = signature.required();
  const std::size_t n = args ? std::size_t(PyTuple_GET_SIZE(args)) : 0;
  for (std::size_t i = 0; i < std::min(n, total); ++i) slots_[i] = PyTuple_GET_ITEM(args, i);
  if (n > total) {
    if (required == total)
      raise_type_error(fmt::format("{} takes {} positional arguments but {} {} given",
                                   display_name(signature), total, n, were(n)));
    raise_type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given",
                                 display_name(signature), required, total, n, were(n)));
  }
  if (kwargs) {
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      Py_ssize_t size = 0;
      const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &size) : nullptr;
      if (!name) PyErr_Clear();
      std::size_t i = 0;
      while (name && i < total && std::string_view(name, size_t(size)) != signature.params[i].name)
        ++i;
      if (!name || i == total) raise_unexpected_keyword(signature, key);
      if (slots_[i])
        raise_type_error(fmt::format("{} got multiple values for argument '{}'",
                                     display_name(signature), signature.params[i].name));
      slots_[i] = value;
    }
  }
  if (n < required) {
    std::vector<const char*> missing;
    for (std::size_t i = n; i < required; ++i)
      if (!slots_[i]) missing.push_back(signature.params[i].name);
    if (!missing.empty())
      raise_type_error(fmt::format(
          "{} missing {} required positional {}: {}", display_name(signature), missing.size(),
          missing.size() == 1 ? "argument" : "arguments", quoted_names(missing)));
  }
}

}  // namespace tolvar::py
