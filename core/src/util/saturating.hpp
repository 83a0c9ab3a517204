#pragma once
// Counts derived from settings a caller chose, which may be as large as their type allows:
// arithmetic that stops at the largest value instead of wrapping, and buffer sizes that fail
// with std::bad_alloc (MemoryError at the Python boundary) instead of wrapping to a small size.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>

namespace tolvar {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

// The number of elements of `element_size` bytes in a buffer of factors[0] * factors[1] * ...
// elements; std::bad_alloc when its bytes do not fit in the address space.
inline std::size_t buffer_elements(std::initializer_list<std::uint64_t> factors,
                                   std::size_t element_size) {
  std::uint64_t count = 1, bytes;
  for (std::uint64_t factor : factors)
    if (__builtin_mul_overflow(count, factor, &count)) throw std::bad_alloc();
  if (__builtin_mul_overflow(count, element_size, &bytes) ||
      bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    throw std::bad_alloc();
  return static_cast<std::size_t>(count);
}

}  // namespace tolvar
