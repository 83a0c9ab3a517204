#pragma once
// Owned Python references and the two ways a body fails: a pending Python error, or an internal
// failure (a broken invariant of this module, never caused by the caller's input).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#if PY_VERSION_HEX < 0x030A0000
inline PyObject* Py_NewRef(PyObject* object) {
  Py_INCREF(object);
  return object;
}
#endif

namespace tolvar::py {

// One strong reference, released when the holder goes away.
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* object) { return Ref(object); }
  static Ref borrow(PyObject* object) {
    Py_XINCREF(object);
    return Ref(object);
  }
  Ref(const Ref& other) : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

// Thrown after the Python error indicator was set; the method entry hands it to the interpreter.
struct PythonError {};

// A broken invariant; the method entry raises it as the internal-failure exception.
struct InternalFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws PythonError (the indicator must be set; if it is not, that is an internal failure).
[[noreturn]] void throw_python_error();
// Sets `type` with `message` as its single argument and throws PythonError.
[[noreturn]] void raise(PyObject* type, std::string_view message);

// The result of a C API call that returns a new reference or NULL with an error set.
inline Ref owned(PyObject* object) {
  if (!object) throw_python_error();
  return Ref::steal(object);
}
inline void check_status(int status) {
  if (status < 0) throw_python_error();
}

// The current exception, taken off the indicator (normalised), and putting one back.
Ref fetch_exception();
void restore_exception(Ref exception);
// Raises `type`(message) with the current exception as its __cause__ and __context__.
[[noreturn]] void raise_from_current(PyObject* type, std::string_view message);

// str(object) as UTF-8, or `fallback` when that fails (the failure is cleared).
std::string str_or(PyObject* object, std::string_view fallback);
// The __qualname__ of the object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* object);

}  // namespace tolvar::py
