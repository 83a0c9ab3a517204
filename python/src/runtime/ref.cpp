/*
 * Implements the error and reference helpers declared in ref.hpp. A failed C API call becomes a
 * thrown PythonError, or an InternalFailure when no error was set. The current exception can be
 * taken off the indicator and put back on Python builds before and after 3.12, and chained under a
 * new one. Text extraction from an object always returns a string and never leaves an error
 * pending.
 */
#include "runtime/ref.hpp"

namespace tolvar::py {

void throw_python_error() {
  // An unset indicator means the failing call broke its own contract, so there is nothing the
  // entry could hand to the interpreter; that case is treated as a broken invariant instead.
  if (!PyErr_Occurred()) throw InternalFailure("a Python API call failed without setting an error");
  throw PythonError{};
}

void raise(PyObject* type, std::string_view message) {
  // If building the message fails, owned throws with that error pending, and `type` is never set.
  Ref text = owned(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
  PyErr_SetObject(type, text.get());
  throw PythonError{};
}

Ref fetch_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  // From 3.12 the indicator holds one exception object, so a single call takes it off; with
  // nothing pending this is an empty Ref.
  return Ref::steal(PyErr_GetRaisedException());
#else
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  // With nothing pending an empty Ref is returned, which raise_from_current reads as having no
  // cause.
  if (!type) return {};
  // Normalising makes `value` an instance of `type`; the traceback is then attached to it, so the
  // returned object alone carries everything and the type and traceback references can be dropped.
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return Ref::steal(value);
#endif
}

void restore_exception(Ref exception) {
  PyObject* value = exception.release();
  // Release hands the reference to the indicator; an empty Ref restores nothing and leaves the
  // indicator as it is.
  if (!value) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(value);
#else
  // Before 3.12 the triple is rebuilt from the instance: a new reference to its type, the value
  // itself, and its traceback (GetTraceback returns a new reference), all three stolen by
  // PyErr_Restore.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value,
                PyException_GetTraceback(value));
#endif
}

void raise_from_current(PyObject* type, std::string_view message) {
  // Fetching first clears the indicator, so the calls that build the new exception run with no
  // error pending; if one of them fails, owned throws with that newer error and `cause` is
  // released by its Ref.
  Ref cause = fetch_exception();
  Ref text = owned(PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
  Ref error = owned(PyObject_CallOneArg(type, text.get()));
  if (cause) {
    // Both setters steal a reference, so the context takes an extra one and the cause takes the
    // Ref's own.
    PyException_SetContext(error.get(), Py_NewRef(cause.get()));
    PyException_SetCause(error.get(), cause.release());
  }
  restore_exception(std::move(error));
  throw PythonError{};
}

std::string str_or(PyObject* object, std::string_view fallback) {
  PyObject* text = PyObject_Str(object);
  Py_ssize_t size = 0;
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
  std::string out = utf8 ? std::string(utf8, size_t(size)) : std::string(fallback);
  // A failure in str() or in UTF-8 encoding yields `fallback`, and clearing here keeps the caller
  // free of a pending error.
  if (!utf8) PyErr_Clear();
  Py_XDECREF(text);
  return out;
}

std::string type_qualname(PyObject* object) {
  PyObject* name =
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__");
  if (!name) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  std::string out = str_or(name, "<failed to extract type name>");
  Py_DECREF(name);
  return out;
}

}  // namespace tolvar::py
