#pragma once
// Uniform floats and bounded integers from a generator (SampleRng or RandomSource): each
// takes its words in a fixed order, which seeded results depend on.
#include <bit>
#include <cstdint>

namespace tolvar {

namespace detail {
// The double with the given 52 mantissa bits and unbiased exponent: [2^e, 2^(e+1)).
inline double float_with_exponent(std::uint64_t mantissa, int exponent) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52 | mantissa);
}
}  // namespace detail

// A float in [0, 1): the upper 53 bits of one 64-bit value, times 2^-53.
template <class Rng>
double next_f64(Rng& rng) {
  return static_cast<double>(rng.next_u64() >> 11) * 0x1p-53;
}

// A float in the open interval (0, 1): the upper 52 bits of one 64-bit value as a mantissa
// in [1, 2), shifted down by 1 - 2^-53, so the ends are 2^-53 and 1 - 2^-53.
template <class Rng>
double next_open_f64(Rng& rng) {
  return detail::float_with_exponent(rng.next_u64() >> 12, 0) - (1.0 - 0x1p-53);
}

// An integer in [0, n) by a widening multiply: the high half of word * n, corrected by one
// more word when the low half is close enough to carry. n = 0 stands for the whole 64-bit
// range.
template <class Rng>
std::uint64_t uniform_index(Rng& rng, std::uint64_t n) {
  if (n == 0) return rng.next_u64();
  if (n <= UINT32_MAX) {
    const auto range = static_cast<std::uint32_t>(n);
    const std::uint64_t m = static_cast<std::uint64_t>(rng.next_u32()) * range;
    const auto hi = static_cast<std::uint32_t>(m >> 32), lo = static_cast<std::uint32_t>(m);
    if (lo <= 0u - range) return hi;
    const auto carry = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(rng.next_u32()) * range) >> 32);
    return hi + (static_cast<std::uint32_t>(lo + carry) < lo ? 1 : 0);
  }
  const unsigned __int128 m = static_cast<unsigned __int128>(rng.next_u64()) * n;
  const auto hi = static_cast<std::uint64_t>(m >> 64), lo = static_cast<std::uint64_t>(m);
  if (lo <= 0ull - n) return hi;
  const auto carry =
      static_cast<std::uint64_t>((static_cast<unsigned __int128>(rng.next_u64()) * n) >> 64);
  return hi + (lo + carry < lo ? 1 : 0);
}

}  // namespace tolvar
