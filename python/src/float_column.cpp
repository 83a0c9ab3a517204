#include "float_column.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace tolvar::py {
namespace {

// Values checked per block: small enough to be checked while the copy is still in the
// nearest cache.
constexpr Py_ssize_t kBlock = 4096;

// The checks run branch-free over eight independent accumulators, which the compiler turns
// into vector code without reordering any one sum.

// x - x is 0 for a finite x and NaN otherwise; NaN never compares equal to 0.
bool all_finite(const double* v, std::size_t n) {
  double partial[8] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) partial[k] += v[i + k] - v[i + k];
  double total = 0;
  for (; i < n; ++i) total += v[i] - v[i];
  for (double p : partial) total += p;
  return total == 0;
}

// Whether v[i] > v[i - 1] for every i in [1, n), for finite values (whose differences are
// never NaN).
bool increasing(const double* v, std::size_t n) {
  double least[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::size_t i = 1;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < 8; ++k) {
      const double step = v[i + k] - v[i + k - 1];
      least[k] = step < least[k] ? step : least[k];
    }
  double smallest = 1;
  for (; i < n; ++i) smallest = std::min(smallest, v[i] - v[i - 1]);
  for (double l : least) smallest = std::min(smallest, l);
  return smallest > 0;
}

// Large columns ask for huge pages, as NumPy does for its arrays: filling fresh memory page by
// page costs more than copying into it. Advice only; nothing depends on it being taken.
void advise_huge_pages(std::vector<double>& values) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kMinBytes = std::size_t(4) << 20;
  const std::size_t bytes = values.capacity() * sizeof(double);
  if (bytes < kMinBytes) return;
  constexpr std::uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(values.data());
  const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kPage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)values;
#endif
}

// Copies the object's values, calling check(values, first, last) on each block just copied.
template <class Check>
std::vector<double> read_checked(PyObject* object, Check&& check) {
  std::vector<double> values;
  Float64Buffer buffer;
  if (!buffer.acquire(object)) {
    values = Convert<std::vector<double>>::from(object);
    check(values, 0, values.size());
    return values;
  }
  values.reserve(std::size_t(buffer.count()));
  advise_huge_pages(values);
  for (Py_ssize_t first = 0; first < buffer.count(); first += kBlock) {
    const Py_ssize_t last = std::min(buffer.count(), first + kBlock);
    buffer.append_to(values, first, last);
    check(values, std::size_t(first), std::size_t(last));
  }
  return values;
}

}  // namespace

FloatColumn Convert<FloatColumn>::from(PyObject* object) {
  FloatColumn column;
  column.values =
      read_checked(object, [&](const std::vector<double>& v, std::size_t first, std::size_t last) {
        column.finite = column.finite && all_finite(v.data() + first, last - first);
      });
  return column;
}

TimeColumn Convert<TimeColumn>::from(PyObject* object) {
  TimeColumn column;
  column.values =
      read_checked(object, [&](const std::vector<double>& v, std::size_t first, std::size_t last) {
        // A block starts one value early, so that its first value is compared with the one before.
        const std::size_t from = first == 0 ? 0 : first - 1;
        column.finite_and_increasing = column.finite_and_increasing &&
                                       all_finite(v.data() + first, last - first) &&
                                       increasing(v.data() + from, last - from);
      });
  return column;
}

}  // namespace tolvar::py
