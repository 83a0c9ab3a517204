/*
 * Computes the standard normal quantile from a rational approximation picked by where p lies: a
 * central fit in p - 0.5, or a shared tail fit in sqrt(-2 ln p). One Halley step against erfc then
 * refines it. z_score maps a two-sided confidence level onto it.
 */
#include "probability/normal_quantile.hpp"

#include <cmath>
#include <limits>

namespace tolvar {

namespace {

// Acklam's published coefficients: central region (a, b) and tails (c, d).
constexpr double a1 = -39.69683028665376, a2 = 220.9460984245205, a3 = -275.9285104469687,
                 a4 = 138.3577518672690, a5 = -30.66479806614716, a6 = 2.506628277459239;
constexpr double b1 = -54.47609879822406, b2 = 161.5858368580409, b3 = -155.6989798598866,
                 b4 = 66.80131188771972, b5 = -13.28068155288572;
constexpr double c1 = -0.007784894002430293, c2 = -0.3223964580411365, c3 = -2.400758277161838,
                 c4 = -2.549732539343734, c5 = 4.374664141464968, c6 = 2.938163982698783;
constexpr double d1 = 0.007784695709041462, d2 = 0.3224671290700398, d3 = 2.445134137142996,
                 d4 = 3.754408661907416;
constexpr double kLowBreak = 0.02425, kHighBreak = 0.97575;

double lower_tail_ratio(double q) {
  return (((((c1 * q + c2) * q + c3) * q + c4) * q + c5) * q + c6) /
         ((((d1 * q + d2) * q + d3) * q + d4) * q + 1);
}

}  // namespace

double normal_quantile(double p) {
  // The ends are answered before any logarithm of 0 is taken; a NaN p fails every test below and
  // comes out NaN.
  if (p <= 0) return -std::numeric_limits<double>::infinity();
  if (p >= 1) return std::numeric_limits<double>::infinity();
  double x;
  if (p < kLowBreak) {
    x = lower_tail_ratio(std::sqrt(-2 * std::log(p)));
  } else if (p <= kHighBreak) {
    const double q = p - 0.5, r = q * q;
    x = (((((a1 * r + a2) * r + a3) * r + a4) * r + a5) * r + a6) * q /
        (((((b1 * r + b2) * r + b3) * r + b4) * r + b5) * r + 1);
  } else {
    // The upper tail mirrors the lower one by symmetry, through 1 - p and a negated result.
    x = -lower_tail_ratio(std::sqrt(-2 * std::log(1 - p)));
  }
  // One Halley step on Phi(x) - p brings the approximation's 1e-9 to full precision.
  const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
  // e divided by the density at x, since that density is exp(-x^2/2) / sqrt(2 pi); this is the
  // Newton step, which the next line's denominator turns into Halley's.
  const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

// For a level of 0.95 this asks for the quantile at 0.975, about 1.96.
double z_score(double level) { return normal_quantile((1 + level) / 2); }

}  // namespace tolvar
