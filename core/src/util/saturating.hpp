#pragma once
// Counts derived from settings a caller chose, which may be as large as their type allows:
// arithmetic that stops at the largest value instead of wrapping (buffer sizes built from them
// are checked by util/memory_budget).
#include <cstdint>
#include <limits>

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

}  // namespace tolvar
