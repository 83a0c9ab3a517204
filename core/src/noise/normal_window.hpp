#pragma once
// A standard normal restricted to a window [alpha, alpha + width], seen from alpha: the offset
// y = X - alpha has a density proportional to exp(-alpha y - y^2 / 2) on [0, width]. Working
// with the offset keeps full precision where the window is narrow or far out, where Phi at
// both ends rounds to nearly the same value.
//
// Two ways of working, chosen by how much the density changes across the window:
//  - narrow windows, through t = y / width in [0, 1]: draws by inverting the Taylor series of
//    the distribution function, moments by Gauss-Legendre quadrature;
//  - tail windows (alpha >= 1), through the Mills ratio of the normal tail.
#include "noise/truncated_normal.hpp"

namespace tolvar::normal_window {

struct Window {
  double alpha;  // the anchor, in standard deviations from the mean
  double width;  // >= 0, in standard deviations
};

// An upper bound on how far the log density falls or rises across the window.
double log_density_spread(Window window);

// Largest spread for which narrow_fraction_from_uniform keeps full precision.
inline constexpr double kSeriesSpread = 1;
// Largest spread for which narrow_fraction_moments keeps full precision.
inline constexpr double kQuadratureSpread = 16;
// Smallest anchor for which the tail routines keep full precision.
inline constexpr double kTailAnchor = 1;

// The t in [0, 1] whose share of the window's mass below it is u; spread <= kSeriesSpread.
double narrow_fraction_from_uniform(Window window, double u);
// Mean and variance of t; spread <= kQuadratureSpread.
MeanAndVariance narrow_fraction_moments(Window window);

// The offset y in [0, width] whose share of the mass below it is u; alpha >= kTailAnchor.
double tail_offset_from_uniform(Window window, double u);
// Mean and variance of y; alpha >= kTailAnchor.
MeanAndVariance tail_offset_moments(Window window);

}  // namespace tolvar::normal_window
