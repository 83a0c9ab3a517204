#pragma once
// Gamma deviates by Marsaglia and Tsang's method (2000): a transformed normal deviate accepted
// by a squeeze or a log test; a shape below 1 is raised by one and corrected by a uniform
// power, with that uniform read first.
#include <cmath>

#include "random/uniform.hpp"
#include "random/ziggurat.hpp"

namespace tolvar {

namespace detail {
template <class Rng>
double draw_gamma_from_one(Rng& rng, double shape, double scale) {
  const double d = shape - 1.0 / 3.0;
  const double c = 1 / std::sqrt(9 * d);
  while (true) {
    const double z = draw_standard_normal(rng);
    const double t = c * z + 1;
    const double v = t * t * t;
    if (v <= 0) continue;
    const double u = next_f64(rng);
    const double z2 = z * z;
    // 1 - v is exact for v near 1, so only the small sum is rounded; adding 1 to ln(v) first
    // would leave an error of 2^-53 that d multiplies past the test's scale from shapes of 1e15.
    if (1 - 0.0331 * z2 * z2 > u || std::log(u) < z2 / 2 + d * ((1 - v) + std::log(v)))
      return scale * (d * v);
  }
}
}  // namespace detail

// A gamma deviate as the factors it is the product of: the draw at a shape of at least 1 and,
// for a smaller shape, the uniform u whose power 1/shape corrects it. Its logarithm stays finite
// where the product underflows, which at shapes near 0 it mostly does.
struct GammaFactors {
  double drawn;      // at shape + 1 when the shape is below 1
  double u = 1;      // read before `drawn`
  double shape = 1;  // the shape asked for

  double value() const { return shape >= 1 ? drawn : drawn * std::pow(u, 1 / shape); }
  double log() const { return std::log(drawn) + std::log(u) / shape; }
};

// shape > 0.
template <class Rng>
GammaFactors draw_gamma_factors(Rng& rng, double shape, double scale) {
  if (shape >= 1) return {detail::draw_gamma_from_one(rng, shape, scale), 1, shape};
  const double u = next_f64(rng);
  return {detail::draw_gamma_from_one(rng, shape + 1, scale), u, shape};
}

// shape > 0.
template <class Rng>
double draw_gamma(Rng& rng, double shape, double scale) {
  return draw_gamma_factors(rng, shape, scale).value();
}

}  // namespace tolvar
