#pragma once
// Drawing from and summarising a normal restricted to [lower, upper].
//
// Through the distribution function where it resolves the interval: Phi at the standardised
// bounds, a uniform point between them and the normal quantile there; the moments in closed
// form. Where both bounds lie 5 or more standard deviations out on one side, Phi rounds to the
// same few values at both; where the mass between them is small, Phi keeps few of its digits.
// There the interval is worked as a window seen from its bound nearer the mean
// (normal_window.hpp), which keeps full precision at any distance and any width: draws once the
// mass falls below 2^-23, moments once the closed forms' own rounding-error bound grows past
// 1e-11 of the variance or 1e-13 of the mean's scale.
#include "noise/noise_model.hpp"

namespace tolvar {

// The draw for one uniform u in [0, 1); always in [lower, upper].
double truncated_normal_from_uniform(const noise::TruncatedNormal& model, double u);

struct MeanAndVariance {
  double mean;
  double variance;
};
MeanAndVariance truncated_normal_moments(const noise::TruncatedNormal& model);

}  // namespace tolvar
