#pragma once
// Trace columns read from Python, checked while they are copied in so that a large array is
// read from memory once: values must be finite, times also strictly increasing.
#include <vector>

#include "runtime/runtime.hpp"

namespace tolvar::py {

struct FloatColumn {
  std::vector<double> values;
  bool finite = true;
};

struct TimeColumn {
  std::vector<double> values;
  bool finite_and_increasing = true;
};

// The vector-of-floats conversion (its errors included), with the checks above.
template <>
struct Convert<FloatColumn> {
  static FloatColumn from(PyObject* object);
};
template <>
struct Convert<TimeColumn> {
  static TimeColumn from(PyObject* object);
};

}  // namespace tolvar::py
