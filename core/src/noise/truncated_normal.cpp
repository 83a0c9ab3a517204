#include "noise/truncated_normal.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "stats/normal_quantile.hpp"

namespace tolvar {

namespace {

// Standard deviations beyond which both bounds count as far in one tail.
constexpr double kTailStart = 5;

double normal_cdf(double x) { return (std::erf(x * 0.7071067811865476) + 1) * 0.5; }
double normal_density(double x) { return std::exp(-0.5 * x * x) / 2.5066282746310002; }

// The upper tail's Mills ratio M(x) = Q(x) / phi(x) by Laplace's continued fraction
// M = 1 / (x + t1), t1 = 1 / (x + t2), t2 = 2 / (x + t3), ..., tk = k / (x + t(k+1)),
// evaluated from the back; t1 and t2 let the moments below avoid differences of nearly
// equal terms. For x >= 5 the number of terms reaches full double precision.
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

// ln(Q(x) / Q(alpha)) from the Mills ratios at both points.
double log_mass_ratio(double x, double alpha, double mills_alpha, double mills_x) {
  return -(x - alpha) * (x + alpha) / 2 + std::log(mills_x / mills_alpha);
}

// A standard normal restricted to [alpha, beta], 5 <= alpha < beta: the x whose mass beyond
// it is the share 1 - u(1 - r) of the mass beyond alpha (r the share beyond beta), by Newton
// steps on the log of that share. The log is concave in x, so after the first step the
// iterates fall monotonically onto the root.
double upper_tail_from_uniform(double alpha, double beta, double u) {
  const double mills_alpha = mills_fraction(alpha).ratio;
  const double beyond_beta = log_mass_ratio(beta, alpha, mills_alpha, mills_fraction(beta).ratio);
  const double target = std::log1p(u * std::expm1(beyond_beta));
  double x = alpha;
  for (int i = 0; i < 64; ++i) {
    const double mills_x = mills_fraction(x).ratio;
    // d/dx ln Q(x) = -1 / M(x)
    const double step = (log_mass_ratio(x, alpha, mills_alpha, mills_x) - target) * mills_x;
    x += step;
    if (!(std::fabs(step) > 1e-15 * x)) break;
  }
  return std::clamp(x, alpha, beta);
}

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

// Mean and variance of y = X - alpha for a standard normal X restricted to [alpha, beta],
// 5 <= alpha < beta. The density of y is proportional to exp(-alpha y - y^2 / 2) on
// [0, beta - alpha].
MeanAndVariance upper_tail_offset_moments(double alpha, double beta) {
  const double width = beta - alpha;
  const double log_density_ratio = -width * (alpha + beta) / 2;  // ln(phi(beta) / phi(alpha))
  if (log_density_ratio > -1.3862943611198906) {
    // Narrow: the density falls by less than a factor 4 across the interval, and the closed
    // forms below would subtract nearly equal terms; quadrature of a smooth density instead.
    const GaussLegendre& rule = gauss_legendre();
    std::array<double, GaussLegendre::kNodes> y, mass;
    double total = 0, first = 0;
    for (int i = 0; i < GaussLegendre::kNodes; ++i) {
      y[i] = width * (1 + rule.node[i]) / 2;
      mass[i] = rule.weight[i] * std::exp(-alpha * y[i] - y[i] * y[i] / 2);
      total += mass[i];
      first += mass[i] * y[i];
    }
    const double mean = first / total;
    double second = 0;
    for (int i = 0; i < GaussLegendre::kNodes; ++i)
      second += mass[i] * (y[i] - mean) * (y[i] - mean);
    return {mean, second / total};
  }
  // With w(x) = 1 - x M(x) = t1 M and phi(x) M(x) t1 t2 = Q(x) (1 + x^2) - x phi(x), both
  // moments are differences of the terms at alpha and at beta, all positive.
  const MillsFraction at_alpha = mills_fraction(alpha), at_beta = mills_fraction(beta);
  const double density_ratio = std::exp(log_density_ratio);
  double first = at_alpha.t1 * at_alpha.ratio;
  double second = at_alpha.ratio * at_alpha.t1 * at_alpha.t2;
  if (density_ratio > 0) {
    const double w_beta = at_beta.t1 * at_beta.ratio;
    first -= density_ratio * (w_beta + width * at_beta.ratio);
    second -= density_ratio * (at_beta.ratio * at_beta.t1 * at_beta.t2 +
                               width * (2 * w_beta + width * at_beta.ratio));
  }
  // Q(alpha) - Q(beta), over phi(alpha)
  const double mass =
      at_alpha.ratio * -std::expm1(log_mass_ratio(beta, alpha, at_alpha.ratio, at_beta.ratio));
  const double mean = first / mass;
  return {mean, std::max(second / mass - mean * mean, 0.0)};
}

// The model in standard units, mirrored when it lies far in the lower tail.
struct Standardised {
  double alpha, beta;
  double sign;  // +1, or -1 when mirrored
  bool far_tail;
};

Standardised standardise(const noise::TruncatedNormal& m) {
  const double a = (m.lower - m.mean) / m.std_dev, b = (m.upper - m.mean) / m.std_dev;
  if (a >= kTailStart) return {a, b, 1, true};
  if (b <= -kTailStart) return {-b, -a, -1, true};
  return {a, b, 1, false};
}

// The bound nearer the mean, where all the mass sits when the standardised distance
// overflows.
double nearer_bound(const noise::TruncatedNormal& m, double sign) {
  return sign > 0 ? m.lower : m.upper;
}

}  // namespace

double truncated_normal_from_uniform(const noise::TruncatedNormal& m, double u) {
  const Standardised s = standardise(m);
  double x;
  if (!s.far_tail) {
    const double a = normal_cdf(s.alpha), b = normal_cdf(s.beta);
    const double q = std::clamp((b - a) * u + a, 0x1p-1022, 0x1.fffffffffffffp-1);
    x = m.mean + m.std_dev * normal_quantile(q);
  } else if (!std::isfinite(s.alpha)) {
    return nearer_bound(m, s.sign);
  } else {
    x = m.mean + m.std_dev * (s.sign * upper_tail_from_uniform(s.alpha, s.beta, u));
  }
  return std::clamp(x, m.lower, m.upper);
}

MeanAndVariance truncated_normal_moments(const noise::TruncatedNormal& m) {
  const Standardised s = standardise(m);
  const double var_scale = m.std_dev * m.std_dev;
  if (s.far_tail) {
    if (!std::isfinite(s.alpha)) return {nearer_bound(m, s.sign), 0};
    const MeanAndVariance y = upper_tail_offset_moments(s.alpha, s.beta);
    return {m.mean + m.std_dev * (s.sign * (s.alpha + y.mean)), var_scale * y.variance};
  }
  const double a = s.alpha, b = s.beta;
  const double z = normal_cdf(b) - normal_cdf(a);
  const double pa = normal_density(a), pb = normal_density(b);
  const double edge_a = std::isinf(a) ? 0 : a * pa, edge_b = std::isinf(b) ? 0 : b * pb;
  const double shift = (pa - pb) / z;
  return {m.mean + m.std_dev * shift, var_scale * (1 + (edge_a - edge_b) / z - shift * shift)};
}

}  // namespace tolvar
