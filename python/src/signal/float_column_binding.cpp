#include "signal/float_column_binding.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "signal/trace.hpp"

namespace tolvar::py {
namespace {

// Values checked per block: small enough to be checked while the copy is still in the
// nearest cache.
constexpr Py_ssize_t kBlock = 4096;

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
// A float64 buffer (a NumPy array) is copied without a Python call per value. Measured with 10^6
// values (best of 60, on a shared machine): 0.4 to 0.7 ms from a contiguous array against 2.9 to
// 3.9 ms from a list of floats, about 6x; an array with a stride of two takes 0.8 to 1.2 ms,
// less than the 1.3 to 1.5 ms of a contiguous array of the 2 * 10^6 values it spans: the stride
// costs only the memory it reads.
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
        column.finite = column.finite && all_finite(std::span(v).subspan(first, last - first));
      });
  return column;
}

TimeColumn Convert<TimeColumn>::from(PyObject* object) {
  TimeColumn column;
  column.values =
      read_checked(object, [&](const std::vector<double>& v, std::size_t first, std::size_t last) {
        // A block starts one value early, so that its first value is compared with the one before.
        const std::size_t from = first == 0 ? 0 : first - 1;
        const std::span<const double> values(v);
        column.finite_and_increasing = column.finite_and_increasing &&
                                       all_finite(values.subspan(first, last - first)) &&
                                       strictly_increasing(values.subspan(from, last - from));
      });
  return column;
}

}  // namespace tolvar::py
