#pragma once
// Trace columns read from Python: the values, and whether they are finite and strictly
// increasing, found while they are copied in so that large arrays are read from memory once.
#include <vector>

#include "runtime/runtime.hpp"

namespace tolvar::py {

struct FloatColumn {
  std::vector<double> values;
  bool finite = true;
  bool increasing = true;  // every value above the one before it
};

// The vector-of-floats conversion (its errors included), with the checks above.
template <>
struct Convert<FloatColumn> {
  static FloatColumn from(PyObject* object);
};

}  // namespace tolvar::py
