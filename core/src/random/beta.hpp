#pragma once
// Beta deviates as the share of the first of two gamma deviates (shapes alpha and beta, scale 1)
// in their sum. When both gammas underflow, which at shapes near 0 happens to most pairs, the
// share comes from their logarithms instead, so the draw lands near 0 or 1 as the law puts it.
#include <cmath>

#include "random/gamma.hpp"

namespace tolvar {

// alpha, beta > 0.
template <class Rng>
double draw_beta(Rng& rng, double alpha, double beta) {
  const GammaFactors x = draw_gamma_factors(rng, alpha, 1);
  const GammaFactors y = draw_gamma_factors(rng, beta, 1);
  const double gx = x.value(), gy = y.value();
  const double sum = gx + gy;
  if (sum > 0)  // halved where the sum overflows
    return std::isfinite(sum) ? gx / sum : gx * 0.5 / (gx * 0.5 + gy * 0.5);
  // ln Y - ln X; NaN only when neither logarithm is finite (both uniforms 0, or shapes below
  // about 2e-307), where nothing tells the two apart.
  const double log_ratio = y.log() - x.log();
  if (std::isnan(log_ratio)) return 0.5;
  return 1 / (1 + std::exp(log_ratio));
}

}  // namespace tolvar
