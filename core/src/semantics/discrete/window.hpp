#pragma once
// Sliding-window kernels over a robustness column: the minimum or maximum over the samples whose
// times lie in a window around each sample.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formula/formula.hpp"

namespace tolvar {

// Sample j lies in the window of sample i when
// (t_i + lo) - slack <= t_j <= (t_i + hi) + slack, each side summed in that order.
struct WindowOffsets {
  double lo = 0;
  double hi = 0;
};

// The offsets of a bounded temporal operator (Always, Eventually, Until: [a, b] ahead;
// Historically, Once, Since: [a, b] back).
WindowOffsets window_offsets(FormulaKind kind, const Interval& interval);

enum class Extremum : std::uint8_t { Min, Max };

// Reusable buffers of the window kernel, so that evaluating a formula allocates them once.
struct WindowScratch {
  std::vector<double> suffix;   // suffix extrema of the window's older part
  std::vector<double> stash;    // the values that entered since the split, for the next suffix
  std::vector<double> pending;  // results waiting until the window has read their sample
};

// Replaces each element of `values` by the extremum over the window of its sample, +inf (Min) or
// -inf (Max) when the window is empty; among equal values the latest sample's value is taken (it
// tells -0 from 0). A NaN ends what the window sees: the result is the extremum from the window's
// first sample up to its first NaN, and NaN when that first sample is NaN. These are the values of
// a monotone queue of indices in which a NaN removes nothing when it enters and nothing behind it
// removes it.
void window_extremum(std::span<double> values, std::span<const double> times, WindowOffsets window,
                     Extremum mode, WindowScratch& scratch);

}  // namespace tolvar
