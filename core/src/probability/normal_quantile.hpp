#pragma once
// The standard normal quantile and the two-sided critical value built on it.

namespace tolvar {

// z with Phi(z) = p, by Acklam's rational approximation and one Halley step; -inf for p <= 0,
// +inf for p >= 1, NaN for NaN.
double normal_quantile(double p);

// The two-sided normal critical value at confidence `level`: normal_quantile((1 + level) / 2).
double z_score(double level);

}  // namespace tolvar
