#pragma once
// Piecewise-linear signals over continuous time: breakpoints joined by straight segments, the
// first and last values held constant outside the breakpoints. Every intermediate result of
// dense-time robustness is one of these; the operations are pure and never fail. Asked to stop
// (util/stop_request.hpp), they end early with values of no meaning, which the caller drops.
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tolvar {

// Breakpoints as two columns of equal length; times ascending and pairwise distinct.
struct PwlSignal {
  std::vector<double> times;
  std::vector<double> values;

  std::size_t size() const { return times.size(); }
  bool empty() const { return times.empty(); }
};

using PwlPoint = std::pair<double, double>;

// Ascending order under the IEEE-754 total order (-0 before +0), stable, then of each run of
// times that compare equal only the first is kept.
void time_sort_unique(std::vector<double>& times);

// The crossing time of a difference that is d0 at t0 and d1 at t1 (t0 < t1), or NaN when the
// sign does not change strictly inside (t0, t1).
double crossing_time(double t0, double d0, double t1, double d1);

// Pairs sorted and de-duplicated by time (the first pair of equal times wins).
PwlSignal pwl_from_points(std::vector<PwlPoint> points);

// The value at time t: linear between breakpoints, held outside; a segment with a non-finite
// end takes its left value throughout. The signal must not be empty.
double pwl_value_at(const PwlSignal& signal, double t);
double grid_value_at(std::span<const double> times, std::span<const double> values, double t);
// The same, given `above`: the number of grid times at or before t.
double grid_value_at_index(std::span<const double> times, std::span<const double> values,
                           std::size_t above, double t);

// The signal's value at every ascending time plus offset (offset may be infinite).
std::vector<double> pwl_shifted_values(const PwlSignal& signal, std::span<const double> times,
                                       double offset);

PwlSignal pwl_negate(const PwlSignal& signal);

// Pointwise NaN-ignoring minimum and maximum, with the crossing times inserted.
PwlSignal pwl_min(const PwlSignal& a, const PwlSignal& b);
PwlSignal pwl_max(const PwlSignal& a, const PwlSignal& b);

// |d| (or -|d| when negative is set) of a difference sampled at ascending times, with the zero
// crossings inserted.
PwlSignal pwl_abs(std::span<const double> times, std::span<const double> values, bool negative);

// y(t) = minimum (is_min) or maximum of the signal over [t + lo, t + hi]; lo is finite or -inf,
// hi finite or +inf, lo <= hi. The signal must not be empty.
PwlSignal pwl_window_extremum(const PwlSignal& signal, bool is_min, double lo, double hi);

// The extremum of the breakpoint values strictly inside (t + lo, t + hi) for each ascending
// query time t; +inf (minimum) or -inf (maximum) when none lies inside.
std::vector<double> window_interior_extremum(const PwlSignal& signal, bool is_min, double lo,
                                             double hi, std::span<const double> queries);

}  // namespace tolvar
