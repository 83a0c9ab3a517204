#include "noise/truncated_normal.hpp"

#include <algorithm>
#include <cmath>

#include "noise/normal_window.hpp"
#include "probability/normal_quantile.hpp"

namespace tolvar {

namespace {

using normal_window::Window;

// Standard deviations beyond which both bounds count as far in one tail.
constexpr double kTailStart = 5;

// Below this mass between the bounds, Phi resolves fewer than 2^30 points of the interval, and
// a draw through it would be coarser than a billionth of the interval's width.
constexpr double kSmallestResolvedMass = 0x1p-23;

// Largest rounding error of the closed-form moments, relative to the variance and to the
// larger of the mean's magnitude and the standard deviation, that is accepted before the
// moments are taken through the window instead.
constexpr double kVarianceTolerance = 1e-11;
constexpr double kMeanTolerance = 1e-13;

constexpr double kEpsilon = 0x1p-53;  // unit roundoff

double normal_cdf(double x) { return (std::erf(x * 0.7071067811865476) + 1) * 0.5; }
double normal_density(double x) { return std::exp(-0.5 * x * x) / 2.5066282746310002; }

// (x - mean) / std_dev, also where the difference overflows but the quotient does not.
double standard_distance(const noise::TruncatedNormal& m, double x) {
  const double d = x - m.mean;
  return std::isfinite(d) ? d / m.std_dev : (x * 0.5 - m.mean * 0.5) / m.std_dev * 2;
}

// mean + std_dev * z, also where the product overflows but the sum does not.
double from_standard(const noise::TruncatedNormal& m, double z) {
  const double x = m.mean + m.std_dev * z;
  return std::isfinite(x) ? x : (m.mean * 0.5 + m.std_dev * 0.5 * z) * 2;
}

struct Standardised {
  double a, b;
  bool far_tail() const { return a >= kTailStart || b <= -kTailStart; }
  // Far out and so far that the distance to the nearer bound overflowed: all the mass sits at
  // that bound.
  bool beyond_range() const { return a == INFINITY || b == -INFINITY; }
};

Standardised standardise(const noise::TruncatedNormal& m) {
  return {standard_distance(m, m.lower), standard_distance(m, m.upper)};
}

// The model as a window seen from the bound nearer the mean (the bounds mirrored about the
// mean when that is the upper one). Offsets from the anchor are scaled back by `half_width`,
// half the distance between the bounds, which cannot overflow.
struct Anchored {
  Window window;
  double anchor;  // the bound in model units
  double sign;    // +1 from the lower bound up, -1 from the upper bound down
  double half_width;
};

Anchored anchor(const noise::TruncatedNormal& m, Standardised s) {
  const double half_width = m.upper * 0.5 - m.lower * 0.5, model_width = m.upper - m.lower;
  // From the bounds themselves: b - a would keep only the digits that the two distances share.
  const double width =
      std::isfinite(model_width) ? model_width / m.std_dev : half_width / m.std_dev * 2;
  if (s.a + s.b >= 0) return {{s.a, width}, m.lower, 1, half_width};
  return {{-s.b, width}, m.upper, -1, half_width};
}

// The point `offset` away from the anchor, inside the bounds.
double at_offset(const noise::TruncatedNormal& m, const Anchored& an, double offset) {
  return std::clamp(an.anchor + an.sign * offset, m.lower, m.upper);
}

// A draw through the window: a fraction of the width where the window is narrow, an offset in
// standard deviations in the tail.
double window_from_uniform(const noise::TruncatedNormal& m, const Anchored& an, double u) {
  if (normal_window::log_density_spread(an.window) <= normal_window::kSeriesSpread) {
    const double t = normal_window::narrow_fraction_from_uniform(an.window, u);
    return at_offset(m, an, an.half_width * (2 * t));
  }
  return at_offset(m, an, m.std_dev * normal_window::tail_offset_from_uniform(an.window, u));
}

}  // namespace

double truncated_normal_from_uniform(const noise::TruncatedNormal& m, double u) {
  const Standardised s = standardise(m);
  if (!s.far_tail()) {
    const double a = normal_cdf(s.a), b = normal_cdf(s.b);
    if (b - a >= kSmallestResolvedMass) {
      const double q = std::clamp((b - a) * u + a, 0x1p-1022, 0x1.fffffffffffffp-1);
      return std::clamp(from_standard(m, normal_quantile(q)), m.lower, m.upper);
    }
    // Too little mass for Phi to resolve: then both bounds lie within 5.2 standard deviations
    // of the mean and no more than 0.11 apart, so the window is narrow.
    return window_from_uniform(m, anchor(m, s), u);
  }
  if (s.beyond_range()) return s.a > 0 ? m.lower : m.upper;
  return window_from_uniform(m, anchor(m, s), u);
}

namespace {

struct ClosedForm {
  double shift, core;  // mean and variance in standard units, before scaling
  bool accurate;
};

// The closed forms through Phi, with a bound on their rounding error: Phi at either bound may
// be off by 2^-53, so Z = Phi(b) - Phi(a) by a relative 2^-52 / Z, and each term passes that on
// in proportion to its size.
ClosedForm closed_form(const noise::TruncatedNormal& m, Standardised s) {
  const double z = normal_cdf(s.b) - normal_cdf(s.a);
  const double pa = normal_density(s.a), pb = normal_density(s.b);
  const double edge_a = std::isinf(s.a) ? 0 : s.a * pa, edge_b = std::isinf(s.b) ? 0 : s.b * pb;
  const double shift = (pa - pb) / z;
  const double core = 1 + (edge_a - edge_b) / z - shift * shift;

  const double z_error = 2 * kEpsilon / z + kEpsilon;
  const double shift_error = 2 * kEpsilon * (pa + pb) / z + std::fabs(shift) * z_error;
  const double edges = std::fabs(edge_a - edge_b) / z;
  const double core_error = kEpsilon * (1 + edges + shift * shift) +
                            2 * kEpsilon * (std::fabs(edge_a) + std::fabs(edge_b)) / z +
                            edges * z_error + 2 * std::fabs(shift) * shift_error;
  // In model units the mean also carries the rounding of mean + std_dev * shift.
  const double mean_scale = std::max(std::fabs(m.mean / m.std_dev + shift), std::sqrt(core));
  const double mean_error =
      shift_error + kEpsilon * (std::fabs(m.mean / m.std_dev) + std::fabs(shift));
  const bool accurate =
      z > 0 && core_error <= kVarianceTolerance * core && mean_error <= kMeanTolerance * mean_scale;
  return {shift, core, accurate};
}

MeanAndVariance window_moments(const noise::TruncatedNormal& m, const Anchored& an) {
  if (normal_window::log_density_spread(an.window) <= normal_window::kQuadratureSpread ||
      an.window.alpha < normal_window::kTailAnchor) {
    const MeanAndVariance t = normal_window::narrow_fraction_moments(an.window);
    return {at_offset(m, an, an.half_width * (2 * t.mean)),
            an.half_width * (an.half_width * (4 * t.variance))};
  }
  const MeanAndVariance y = normal_window::tail_offset_moments(an.window);
  return {at_offset(m, an, m.std_dev * y.mean), m.std_dev * (m.std_dev * y.variance)};
}

}  // namespace

MeanAndVariance truncated_normal_moments(const noise::TruncatedNormal& m) {
  const Standardised s = standardise(m);
  if (!s.far_tail()) {
    const ClosedForm c = closed_form(m, s);
    if (c.accurate) {
      const double var_scale = m.std_dev * m.std_dev;
      const double variance =
          std::isfinite(var_scale) ? var_scale * c.core : m.std_dev * c.core * m.std_dev;
      return {from_standard(m, c.shift), variance};
    }
  } else if (s.beyond_range()) {
    return {s.a > 0 ? m.lower : m.upper, 0};
  }
  return window_moments(m, anchor(m, s));
}

}  // namespace tolvar
