#pragma once
// Drawing from and summarising a normal restricted to [lower, upper].
//
// Through the distribution function: Phi at the standardised bounds, a uniform point between
// them, and the normal quantile there. Where both bounds lie at least 5 standard deviations
// out on one side, Phi at them rounds to the same few values (to 1 from 8.3 on) and that way
// would put every draw on a bound and give infinite or NaN moments. There the problem is
// mirrored into the upper tail and worked in terms of the tail mass relative to the mass
// beyond the nearer bound, which keeps full precision at any distance.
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
