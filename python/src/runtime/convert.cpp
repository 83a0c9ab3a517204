/*
 * Implements the converters too long for the header, plus the helpers its templates call. A float
 * vector takes the first path that fits: an exact list or tuple read by index, then a
 * one-dimensional float64 buffer copied in bulk, then any other sequence iterated after
 * check_sequence and reservation_hint. Dictionary changes seen during iteration throw
 * InternalFailure rather than a Python error.
 */
#include "runtime/convert.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "util/limits.hpp"

namespace tolvar::py {

void raise_cast_error(PyObject* object, std::string_view target) {
  std::string message = "'" + type_qualname(object) + "' object cannot be cast as '";
  message.append(target);
  message += "'";
  raise(PyExc_TypeError, message);
}

std::uint64_t Convert<std::uint64_t>::from(PyObject* object) {
  // Anything but an int goes through __index__, so a float is refused while an object defining
  // __index__ is accepted.
  Ref number = PyLong_Check(object) ? Ref::borrow(object) : owned(PyNumber_Index(object));
  unsigned long long value = PyLong_AsUnsignedLongLong(number.get());
  // All ones (2^64 - 1) is also a valid result, so only a pending error marks failure; a negative
  // int raises OverflowError.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
  return value;
}

std::int64_t Convert<std::int64_t>::from(PyObject* object) {
  Ref number = PyLong_Check(object) ? Ref::borrow(object) : owned(PyNumber_Index(object));
  long long value = PyLong_AsLongLong(number.get());
  if (value == -1 && PyErr_Occurred()) throw_python_error();
  return value;
}

std::string_view Convert<std::string_view>::from(PyObject* object) {
  if (!PyUnicode_Check(object)) raise_cast_error(object, "str");
  Py_ssize_t size = 0;
  // The UTF-8 text is cached inside the str, which is why the view lasts as long as the object; a
  // lone surrogate fails here.
  const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
  if (!utf8) throw_python_error();
  return {utf8, size_t(size)};
}

bool Float64Buffer::acquire(PyObject* object) {
  if (!PyObject_CheckBuffer(object)) return false;
  if (PyObject_GetBuffer(object, &view_, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
    PyErr_Clear();
    return false;
  }
  // Set as soon as the view is held, even if the format is rejected below, so the destructor still
  // releases it.
  held_ = true;
  // Under the buffer protocol, a NULL format means unsigned bytes, which then fails the double
  // test.
  const char* format = view_.format ? view_.format : "B";
  bool native_double = std::strcmp(format, "d") == 0 || std::strcmp(format, "@d") == 0 ||
                       std::strcmp(format, "=d") == 0 ||
                       (std::strcmp(format, "<d") == 0 && PY_LITTLE_ENDIAN) ||
                       (std::strcmp(format, ">d") == 0 && PY_BIG_ENDIAN);
  return native_double && view_.ndim == 1 && view_.itemsize == sizeof(double);
}

Float64Buffer::~Float64Buffer() {
  if (held_) PyBuffer_Release(&view_);
}

void Float64Buffer::append_to(std::vector<double>& out, Py_ssize_t first, Py_ssize_t last) const {
  const char* base = static_cast<const char*>(view_.buf);
  const Py_ssize_t stride = view_.strides[0];
  // A contiguous view is copied in one insert. A slice such as a[::2] (stride 16) or a reversed
  // array (stride -8) is read element by element, with memcpy avoiding misaligned loads.
  if (stride == sizeof(double)) {
    const double* values = reinterpret_cast<const double*>(base);
    out.insert(out.end(), values + first, values + last);
    return;
  }
  for (Py_ssize_t i = first; i < last; ++i) {
    double value;
    std::memcpy(&value, base + i * stride, sizeof(double));
    out.push_back(value);
  }
}

namespace {

bool is_abc_sequence(PyObject* object) {
  static PyObject* sequence_abc = nullptr;  // kept for the life of the process
  if (!sequence_abc) {
    Ref abc = owned(PyImport_ImportModule("collections.abc"));
    sequence_abc = PyObject_GetAttrString(abc.get(), "Sequence");
    if (!sequence_abc) throw_python_error();
  }
  int found = PyObject_IsInstance(object, sequence_abc);
  if (found < 0) PyErr_Clear();
  return found > 0;
}

// Reads a one-dimensional native float64 buffer into `out`; false when the object has none.
bool read_float64_buffer(PyObject* object, std::vector<double>& out) {
  Float64Buffer buffer;
  if (!buffer.acquire(object)) return false;
  out.reserve(size_t(buffer.count()));
  buffer.append_to(out, 0, buffer.count());
  return true;
}

}  // namespace

void check_sequence(PyObject* object) {
  if (PyUnicode_Check(object)) raise(PyExc_TypeError, "Can't extract `str` to `Vec`");
  if (PyList_Check(object) || PyTuple_Check(object)) return;
  // Objects with the sequence protocol, or registered as collections.abc.Sequence, also pass. A
  // dict fails, because PySequence_Check refuses it.
  if (PySequence_Check(object) || is_abc_sequence(object)) return;
  raise_cast_error(object, "Sequence");
}

std::size_t reservation_hint(PyObject* object, std::size_t item_size) {
  const Py_ssize_t size = PyObject_Size(object);
  if (size < 0) {
    PyErr_Clear();
    return 0;
  }
  // A longer sequence grows as its items arrive, as any sequence without a len() does.
  return std::min(std::size_t(size), limits::kMaxReservedSequenceBytes / item_size);
}

std::vector<double> Convert<std::vector<double>>::from(PyObject* object) {
  std::vector<double> out;
  // Only exact lists and tuples take this path; subclasses, which may override iteration, go
  // through the generic one.
  if (PyList_CheckExact(object) || PyTuple_CheckExact(object)) {
    // Items are read by index each time: a __float__ may shrink the list it sits in.
    const bool is_list = PyList_CheckExact(object);
    out.reserve(size_t(Py_SIZE(object)));
    // Py_SIZE is read again on each pass, and each item is held while it is converted. So a list
    // that a __float__ empties ends the loop instead of reading a freed item.
    for (Py_ssize_t i = 0; i < Py_SIZE(object); ++i) {
      Ref item = Ref::borrow(is_list ? PyList_GET_ITEM(object, i) : PyTuple_GET_ITEM(object, i));
      out.push_back(Convert<double>::from(item.get()));
    }
    return out;
  }
  if (read_float64_buffer(object, out)) return out;
  return sequence_items<double>(object);
}

// Called with (2, 3), it raises ValueError "expected tuple of length 2, but got tuple of length
// 3".
void raise_tuple_length(Py_ssize_t expected, Py_ssize_t got) {
  raise(PyExc_ValueError, "expected tuple of length " + std::to_string(expected) +
                              ", but got tuple of length " + std::to_string(got));
}

// for_each_item passes true only when the size differs after a callback; a replaced or missing key
// passes false.
void fail_dict_changed(bool size_changed) {
  throw InternalFailure(size_changed ? "dictionary changed size during iteration"
                                     : "dictionary keys changed during iteration");
}

}  // namespace tolvar::py
