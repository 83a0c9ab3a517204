/*
 * Computes I_x(a, b) from a Lanczos log-gamma prefactor times a Lentz continued fraction, and
 * inverts it by bisection. beta_quantile calls regularized_incomplete_beta, which calls both
 * kernels.
 */
#include "stats/beta_function.hpp"

#include <array>
#include <cmath>

namespace tolvar {

double ln_gamma(double z) {
  static constexpr std::array<double, 8> p = {
      676.5203681218851,     -1259.1392167224028,  771.32342877765313,
      -176.61502916214059,   12.507343278686905,   -0.13857109526572012,
      9.9843695780195716e-6, 1.5056327351493116e-7};
  double s = 0.99999999999980993;
  // The series term for coefficient i is p[i] / (z + i).
  for (std::size_t i = 0; i < p.size(); ++i) s += p[i] / (z - 1 + static_cast<double>(i + 1));
  // t = z + g - 0.5 with g = 7.
  const double t = z + 6.5;
  constexpr double kLnSqrtTwoPi = 0.9189385332046727;
  return kLnSqrtTwoPi + (z - 0.5) * std::log(t) - t + std::log(s);
}

double beta_continued_fraction(double a, double b, double x) {
  constexpr double kFloor = 1e-300;  // keeps Lentz's divisions away from zero
  constexpr double kTolerance = 1e-14;
  constexpr int kPasses = 200;
  auto floored = [](double v) { return std::fabs(v) < kFloor ? kFloor : v; };
  double c = 1;
  // Lentz starts with the fraction's first denominator already folded into d and h.
  double d = 1 / floored(1 - (a + b) * x / (a + 1));
  double h = d;
  for (int m = 1; m < kPasses; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 / floored(1 + aa * d);
    c = floored(1 + aa / c);
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 / floored(1 + aa * d);
    c = floored(1 + aa / c);
    const double delta = d * c;
    h *= delta;
    // Convergence is judged only on the odd half-step's factor.
    if (std::fabs(delta - 1) < kTolerance) break;
  }
  return h;
}

double regularized_incomplete_beta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // This is x^a (1-x)^b / B(a, b), taken through logarithms so that large a and b do not overflow.
  const double front = std::exp(ln_gamma(a + b) - ln_gamma(a) - ln_gamma(b) + a * std::log(x) +
                                b * std::log(1 - x));
  // Below (a+1)/(a+b+2) the fraction converges directly; above it the symmetry I_x(a,b) = 1 -
  // I_{1-x}(b,a) is used. For a = 2 and b = 1 the switch falls at x = 0.6.
  if (x < (a + 1) / (a + b + 2)) return front * beta_continued_fraction(a, b, x) / a;
  return 1 - front * beta_continued_fraction(b, a, 1 - x) / b;
}

double beta_quantile(double q, double a, double b) {
  if (q <= 0) return 0;
  if (q >= 1) return 1;
  double lo = 0, hi = 1;
  // Each pass halves [lo, hi], so after 100 passes the width is 2^-100, finer than double spacing
  // anywhere in [0, 1].
  for (int i = 0; i < 100; ++i) {
    const double mid = (lo + hi) / 2;
    if (regularized_incomplete_beta(a, b, mid) < q) {
      lo = mid;
    } else {
      hi = mid;  // also when I is NaN
    }
  }
  return (lo + hi) / 2;
}

}  // namespace tolvar
