/*
 * Reads an enum comparison's other operand as a signed 64-bit integer, returning false, with no
 * error left set, when it cannot.
 */
#include "runtime/enums.hpp"

namespace tolvar::py {

bool read_enum_operand(PyObject* other, std::int64_t& out) {
  Ref number = PyLong_Check(other)    ? Ref::borrow(other)
               : PyIndex_Check(other) ? Ref::steal(PyNumber_Index(other))
                                      : Ref();
  if (!number) {
    PyErr_Clear();
    return false;
  }
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(number.get(), &overflow);
  // -1 alone is a valid value; only a set error marks failure.
  if (overflow || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  out = value;
  return true;
}

}  // namespace tolvar::py
