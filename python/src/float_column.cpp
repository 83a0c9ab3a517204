#include "float_column.hpp"

#include <algorithm>

namespace tolvar::py {
namespace {

// Values checked per block: small enough to be checked while the copy is still in the
// nearest cache.
constexpr Py_ssize_t kBlock = 4096;

// Branch-free passes with two accumulators each, which the compiler vectorises: x - x is 0 for a
// finite x and NaN otherwise, and NaN never compares equal to 0.
bool all_finite(const double* v, std::size_t n) {
  double a0 = 0, a1 = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    a0 += v[i] - v[i];
    a1 += v[i + 1] - v[i + 1];
  }
  if (i < n) a0 += v[i] - v[i];
  return a0 + a1 == 0;
}

// Whether v[i] > v[i - 1] for every i in [1, n).
bool increasing(const double* v, std::size_t n) {
  double out_of_order0 = 0, out_of_order1 = 0;
  std::size_t i = 1;
  for (; i + 2 <= n; i += 2) {
    out_of_order0 += v[i] > v[i - 1] ? 0.0 : 1.0;
    out_of_order1 += v[i + 1] > v[i] ? 0.0 : 1.0;
  }
  if (i < n) out_of_order0 += v[i] > v[i - 1] ? 0.0 : 1.0;
  return out_of_order0 + out_of_order1 == 0;
}

// Checks values[first, last) while they are still in the nearest cache; the block starts one
// value early so that its first value is compared with the one before it.
void check_block(FloatColumn& column, std::size_t first, std::size_t last) {
  const double* v = column.values.data();
  column.finite = column.finite && all_finite(v + first, last - first);
  const std::size_t from = first == 0 ? 0 : first - 1;
  column.increasing = column.increasing && increasing(v + from, last - from);
}

}  // namespace

FloatColumn Convert<FloatColumn>::from(PyObject* object) {
  FloatColumn column;
  Float64Buffer buffer;
  if (!buffer.acquire(object)) {
    column.values = Convert<std::vector<double>>::from(object);
    check_block(column, 0, column.values.size());
    return column;
  }
  column.values.reserve(std::size_t(buffer.count()));
  for (Py_ssize_t first = 0; first < buffer.count(); first += kBlock) {
    const Py_ssize_t last = std::min(buffer.count(), first + kBlock);
    buffer.append_to(column.values, first, last);
    check_block(column, std::size_t(first), std::size_t(last));
  }
  return column;
}

}  // namespace tolvar::py
