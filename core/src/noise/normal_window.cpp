#include "noise/normal_window.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvar::normal_window {

double log_density_spread(Window window) {
  return std::fabs(window.alpha) * window.width + window.width * window.width / 2;
}

namespace {

// In t = y / width the density is proportional to exp(-p t - r t^2).
struct Exponent {
  double p, r;
};

Exponent exponent_in_fraction(Window window) {
  return {window.alpha * window.width, window.width * window.width / 2};
}

// The density's Taylor series at t = 0 and the mass below t, its integral from 0. With
// f = exp(-p t - r t^2), f' = -(p + 2 r t) f gives c0 = 1, c1 = -p and
// (n + 1) c(n+1) = -p c(n) - 2 r c(n-1). For |p| + r <= kSeriesSpread and r <= 1/4 the terms
// left out add up to less than 2^-56 of the mass; the windows drawn this way have r <= 0.02.
// The coefficients then shrink from one to the next, so the series also stops once two in a
// row are negligible, before they sink into slow subnormal arithmetic.
class NarrowSeries {
 public:
  explicit NarrowSeries(Exponent e) {
    density_[0] = 1;
    density_[1] = -e.p;
    terms_ = 2;
    while (terms_ < kTerms && !(std::fabs(density_[terms_ - 1]) < 0x1p-64 &&
                                std::fabs(density_[terms_ - 2]) < 0x1p-64)) {
      const int n = terms_ - 1;
      density_[n + 1] = -(e.p * density_[n] + 2 * e.r * density_[n - 1]) / (n + 1);
      ++terms_;
    }
    for (int n = 0; n < terms_; ++n) mass_[n] = density_[n] / (n + 1);
  }

  double density(double t) const { return horner(density_, t); }
  double mass(double t) const { return t * horner(mass_, t); }

 private:
  static constexpr int kTerms = 24;

  double horner(const std::array<double, kTerms>& c, double t) const {
    double sum = c[terms_ - 1];
    for (int n = terms_ - 1; n-- > 0;) sum = sum * t + c[n];
    return sum;
  }

  std::array<double, kTerms> density_, mass_;
  int terms_;
};

}  // namespace

double narrow_fraction_from_uniform(Window window, double u) {
  const NarrowSeries series(exponent_in_fraction(window));
  const double target = u * series.mass(1);
  // Newton's method from the uniform guess. The density changes by at most a factor e across
  // the window, so the error squares from the first step on.
  double t = u;
  for (int i = 0; i < 8; ++i) {
    const double step = (series.mass(t) - target) / series.density(t);
    t = std::clamp(t - step, 0.0, 1.0);
    if (!(std::fabs(step) > 0x1p-52 * t)) break;
  }
  return t;
}

namespace {

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's method on the Legendre polynomial.
struct GaussLegendre {
  static constexpr int kNodes = 20;
  std::array<double, kNodes> node, weight;
};

const GaussLegendre& gauss_legendre() {
  static const GaussLegendre rule = [] {
    GaussLegendre r;
    constexpr int n = GaussLegendre::kNodes;
    for (int i = 0; i < n; ++i) {
      double x = std::cos(M_PI * (i + 0.75) / (n + 0.5)), derivative = 1;
      for (int iteration = 0; iteration < 100; ++iteration) {
        double p0 = 1, p1 = x;
        for (int k = 2; k <= n; ++k) {
          const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
          p0 = p1, p1 = p2;
        }
        derivative = n * (x * p1 - p0) / (x * x - 1);
        const double dx = p1 / derivative;
        x -= dx;
        if (std::fabs(dx) < 1e-16) break;
      }
      r.node[i] = x;
      r.weight[i] = 2 / ((1 - x * x) * derivative * derivative);
    }
    return r;
  }();
  return rule;
}

}  // namespace

// Twenty nodes integrate exp(-p t - r t^2) times a quadratic to full precision while the
// exponent moves by up to kQuadratureSpread across [0, 1]. The variance is summed about the
// mean, so nothing cancels however narrow the window.
MeanAndVariance narrow_fraction_moments(Window window) {
  const Exponent e = exponent_in_fraction(window);
  const GaussLegendre& rule = gauss_legendre();
  std::array<double, GaussLegendre::kNodes> t, mass;
  double total = 0, first = 0;
  for (int i = 0; i < GaussLegendre::kNodes; ++i) {
    t[i] = (1 + rule.node[i]) / 2;
    mass[i] = rule.weight[i] * std::exp(-e.p * t[i] - e.r * t[i] * t[i]);
    total += mass[i];
    first += mass[i] * t[i];
  }
  const double mean = first / total;
  double second = 0;
  for (int i = 0; i < GaussLegendre::kNodes; ++i) second += mass[i] * (t[i] - mean) * (t[i] - mean);
  return {mean, second / total};
}

namespace {

// The upper tail's Mills ratio M(x) = Q(x) / phi(x) by Laplace's continued fraction
// M = 1 / (x + t1), t1 = 1 / (x + t2), t2 = 2 / (x + t3), ..., tk = k / (x + t(k+1)),
// evaluated from the back; t1 and t2 let the moments below avoid differences of nearly
// equal terms. For x >= kTailAnchor the number of terms reaches full double precision.
struct MillsFraction {
  double ratio, t1, t2;
};

MillsFraction mills_fraction(double x) {
  const double extra = 1024 / (x * x);
  const int terms = 16 + (extra < 1024 ? static_cast<int>(extra) : 1024);
  double t = 0, t2 = 0;
  for (int k = terms; k >= 1; --k) {
    t = k / (x + t);
    if (k == 2) t2 = t;
  }
  return {1 / (x + t), t, t2};
}

// ln(Q(alpha + y) / Q(alpha)) from the Mills ratios at both points.
double log_mass_ratio(double y, double alpha, double mills_alpha, double mills_x) {
  return -y * (2 * alpha + y) / 2 + std::log(mills_x / mills_alpha);
}

}  // namespace

// The offset whose mass beyond it is the share 1 - u(1 - s) of the mass beyond alpha (s the
// share beyond the window), by Newton steps on the log of that share. The log is concave, so
// after the first step the iterates fall monotonically onto the root.
double tail_offset_from_uniform(Window window, double u) {
  const double alpha = window.alpha;
  const double mills_alpha = mills_fraction(alpha).ratio;
  const double beyond_window =
      log_mass_ratio(window.width, alpha, mills_alpha, mills_fraction(alpha + window.width).ratio);
  const double target = std::log1p(u * std::expm1(beyond_window));
  double y = 0;
  for (int i = 0; i < 64; ++i) {
    const double mills_x = mills_fraction(alpha + y).ratio;
    // d/dx ln Q(x) = -1 / M(x)
    const double step = (log_mass_ratio(y, alpha, mills_alpha, mills_x) - target) * mills_x;
    y += step;
    if (!(std::fabs(step) > 1e-15 * y)) break;
  }
  return std::clamp(y, 0.0, window.width);
}

// With w(x) = 1 - x M(x) = t1 M and phi(x) M(x) t1 t2 = Q(x) (1 + x^2) - x phi(x), both
// moments are differences of the terms at alpha and at the window's far end, all positive.
MeanAndVariance tail_offset_moments(Window window) {
  const double alpha = window.alpha, width = window.width;
  const MillsFraction at_alpha = mills_fraction(alpha), at_end = mills_fraction(alpha + width);
  const double density_ratio = std::exp(-width * (2 * alpha + width) / 2);
  double first = at_alpha.t1 * at_alpha.ratio;
  double second = at_alpha.ratio * at_alpha.t1 * at_alpha.t2;
  if (density_ratio > 0) {
    const double w_end = at_end.t1 * at_end.ratio;
    first -= density_ratio * (w_end + width * at_end.ratio);
    second -= density_ratio *
              (at_end.ratio * at_end.t1 * at_end.t2 + width * (2 * w_end + width * at_end.ratio));
  }
  // Q(alpha) - Q(alpha + width), over phi(alpha)
  const double mass =
      at_alpha.ratio * -std::expm1(log_mass_ratio(width, alpha, at_alpha.ratio, at_end.ratio));
  const double mean = first / mass;
  return {mean, std::max(second / mass - mean * mean, 0.0)};
}

}  // namespace tolvar::normal_window
