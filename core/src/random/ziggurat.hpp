#pragma once
// Standard normal and exponential deviates by Marsaglia and Tsang's ziggurat with 256 layers.
// One 64-bit value per attempt: its low 8 bits choose the layer, its upper 52 bits the
// position; almost every draw ends after that one read, with no transcendental function.
#include <array>
#include <cmath>
#include <cstdint>

#include "random/uniform.hpp"

namespace tolvar {

namespace detail {
// Layer edges x[0..256] and the density at them (ziggurat_tables.cpp).
extern const std::array<double, 257> kZigguratNormalX, kZigguratNormalF;
extern const std::array<double, 257> kZigguratExponentialX, kZigguratExponentialF;
inline constexpr double kNormalTailStart = 3.654152885361009;
inline constexpr double kExponentialTailStart = 7.69711747013105;

// Beyond the tail start, by Marsaglia's method for the normal tail: pairs of open uniforms
// until one lands under the tail density.
template <class Rng>
[[gnu::noinline]] double normal_tail(Rng& rng, double sign) {
  double a, b;
  do {
    a = std::log(next_open_f64(rng)) / kNormalTailStart;
    b = std::log(next_open_f64(rng));
  } while (-2 * b < a * a);
  return sign >= 0 ? kNormalTailStart - a : a - kNormalTailStart;
}
}  // namespace detail

namespace detail {
// One ziggurat: the layer and the position come from one 64-bit value; a position inside the
// next layer's edge is taken at once, layer 0 goes to `tail(rng, f)`, and the other layers'
// wedges are settled by one more uniform under `density`. A symmetric ziggurat takes its sign
// from the same position, f in [-1, 1); a one-sided one has f in [0, 1).
struct ZigguratPoint {
  std::size_t layer;
  double f, x;
};

template <bool kSymmetric>
ZigguratPoint ziggurat_point(std::uint64_t bits, const std::array<double, 257>& X) {
  const std::size_t i = bits & 0xff;
  const double f =
      kSymmetric ? float_with_exponent(bits >> 12, 1) - 3 : float_with_exponent(bits >> 12, 0) - 1;
  return {i, f, f * X[i]};
}

template <bool kSymmetric>
bool inside_layer(const ZigguratPoint& p, const std::array<double, 257>& X) {
  return (kSymmetric ? std::fabs(p.x) : p.x) < X[p.layer + 1];
}

// The rare rest of a draw whose first point fell outside its layer (1.5 draws in 100): the
// tail, a wedge, or new attempts. Out of line, so the common path stays short enough to be
// inlined into every caller.
template <bool kSymmetric, class Rng, class Density, class Tail>
[[gnu::noinline]] double ziggurat_edge(Rng& rng, ZigguratPoint p, const std::array<double, 257>& X,
                                       const std::array<double, 257>& F, Density density,
                                       Tail tail) {
  while (true) {
    if (p.layer == 0) return tail(rng, p.f);
    const std::size_t i = p.layer;
    if (F[i + 1] + (F[i] - F[i + 1]) * next_f64(rng) < density(p.x)) return p.x;
    p = ziggurat_point<kSymmetric>(rng.next_u64(), X);
    if (inside_layer<kSymmetric>(p, X)) return p.x;
  }
}

template <bool kSymmetric, class Rng, class Density, class Tail>
double ziggurat(Rng& rng, const std::array<double, 257>& X, const std::array<double, 257>& F,
                Density density, Tail tail) {
  const ZigguratPoint p = ziggurat_point<kSymmetric>(rng.next_u64(), X);
  if (inside_layer<kSymmetric>(p, X)) [[likely]]
    return p.x;
  return ziggurat_edge<kSymmetric>(rng, p, X, F, density, tail);
}
}  // namespace detail

template <class Rng>
double draw_standard_normal(Rng& rng) {
  return detail::ziggurat<true>(
      rng, detail::kZigguratNormalX, detail::kZigguratNormalF,
      [](double x) { return std::exp(-x * x / 2); },
      [](Rng& r, double f) { return detail::normal_tail(r, f); });
}

// The tail beyond r is r plus an exponential deviate, from an open uniform so that it stays
// finite.
template <class Rng>
double draw_standard_exponential(Rng& rng) {
  return detail::ziggurat<false>(
      rng, detail::kZigguratExponentialX, detail::kZigguratExponentialF,
      [](double x) { return std::exp(-x); },
      [](Rng& r, double) { return detail::kExponentialTailStart - std::log(next_open_f64(r)); });
}

}  // namespace tolvar
