/*
 * Builds and transforms piecewise-linear signals with sorting, merging and forward-cursor
 * sampling. pwl_combine, pwl_abs and window_extremum share one pattern. First they collect
 * candidate times and sort them with time_sort_unique. Then they sample the inputs there with
 * pwl_shifted_values and add each strict sign change found by crossing_time. Finally they sample
 * again and compute the output pointwise. Every loop polls for a stop request, and after a stop
 * the partial result is meaningless.
 */
#include "semantics/dense/pwl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expr/expr.hpp"
#include "util/stop_blocks.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key whose signed integer order is the IEEE-754 total order of the double.
std::int64_t total_order_key(double x) {
  auto bits = std::bit_cast<std::int64_t>(x);
  // For a negative double, the XOR flips every bit except the sign, so a more negative value gets
  // a smaller key. For example, -0.0 maps to -1 and +0.0 maps to 0, which puts -0 first.
  return bits ^ ((bits >> 63) & std::numeric_limits<std::int64_t>::max());
}

// Stable sort that merges the ascending runs already present: the vectors sorted here are
// mostly a few sorted lists laid end to end, which this sorts in linear time per run level.
template <class T, class Key>
void stable_run_sort(std::vector<T>& items, Key key) {
  auto less = [&](const T& a, const T& b) {
    return total_order_key(key(a)) < total_order_key(key(b));
  };
  // bounds holds the start index of each ascending run, followed by the size.
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < items.size(); ++i)
    if (less(items[i], items[i - 1])) bounds.push_back(i);
  bounds.push_back(items.size());
  // With only one run, the vector is already sorted.
  if (bounds.size() <= 2) return;
  // With many short runs, a plain stable sort is used instead. For example, 5 items in 3 runs give
  // 4 bounds, which is more than 5 / 8 + 2 = 2.
  if (bounds.size() > items.size() / 8 + 2) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  // Each pass merges neighbouring pairs of runs and halves their number; inplace_merge keeps equal
  // keys in their original order.
  while (bounds.size() > 2) {
    std::vector<std::size_t> merged{0};
    std::size_t k = 0;
    for (; k + 2 < bounds.size(); k += 2) {
      if (stop_requested()) return;
      std::inplace_merge(items.begin() + bounds[k], items.begin() + bounds[k + 1],
                         items.begin() + bounds[k + 2], less);
      merged.push_back(bounds[k + 2]);
    }
    // With an odd number of runs, the last one is carried unmerged into the next pass.
    if (k + 1 < bounds.size()) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

// The value on the segment (t0, v0)-(t1, v1) at t; a non-finite end holds the left value.
inline double segment_value(double t0, double v0, double t1, double v1, double t) {
  if (!std::isfinite(v0) || !std::isfinite(v1)) return v0;
  // t1 > t0 holds, because the breakpoint times are distinct and ascending.
  return v0 + (t - t0) * (v1 - v0) / (t1 - t0);
}

// The signal read at ascending times: one forward cursor instead of a search per time.
std::vector<double> values_at_sorted(const PwlSignal& signal, std::span<const double> times) {
  return pwl_shifted_values(signal, times, 0.0);
}

template <class Combine>
PwlSignal pwl_combine(const PwlSignal& a, const PwlSignal& b, Combine combine) {
  // Both inputs are linear between consecutive union times, so their difference is too. min and
  // max can therefore bend only where that difference changes sign.
  std::vector<double> grid;
  grid.reserve(a.size() + b.size());
  grid.insert(grid.end(), a.times.begin(), a.times.end());
  grid.insert(grid.end(), b.times.begin(), b.times.end());
  time_sort_unique(grid);
  if (stop_requested()) return {};

  std::vector<double> va = values_at_sorted(a, grid);
  std::vector<double> vb = values_at_sorted(b, grid);
  std::vector<double> crossings;
  for (std::size_t k = 1; k < grid.size() && !stop_requested_at(k); ++k) {
    double tc = crossing_time(grid[k - 1], va[k - 1] - vb[k - 1], grid[k], va[k] - vb[k]);
    if (!std::isnan(tc)) crossings.push_back(tc);
  }
  if (stop_requested()) return {};
  if (!crossings.empty()) {
    // Crossings lie strictly inside grid segments, so inserting them keeps the grid valid but
    // requires both signals to be sampled again.
    grid.insert(grid.end(), crossings.begin(), crossings.end());
    time_sort_unique(grid);
    va = values_at_sorted(a, grid);
    vb = values_at_sorted(b, grid);
    if (stop_requested()) return {};
  }
  PwlSignal out;
  out.values.resize(grid.size());
  for (std::size_t k = 0; k < grid.size(); ++k) out.values[k] = combine(va[k], vb[k]);
  out.times = std::move(grid);  // already sorted and distinct
  return out;
}

template <bool IsMin>
struct Extremum {
  // The identity is returned when no value lies in the window, for example +inf for a minimum.
  static constexpr double identity = IsMin ? kInf : -kInf;
  static double ext(double a, double b) {
    return IsMin ? nan_ignoring_min(a, b) : nan_ignoring_max(a, b);
  }
  // Whether a new value makes an older one in the window queue useless.
  static bool dominates(double fresh, double old) { return IsMin ? fresh <= old : fresh >= old; }
};

template <bool IsMin>
std::vector<double> interior_extremum(const PwlSignal& x, double lo, double hi,
                                      std::span<const double> queries) {
  using E = Extremum<IsMin>;
  const std::size_t n = x.size();
  std::vector<double> out(queries.size(), E::identity);
  const bool lo_finite = lo != -kInf, hi_finite = hi != kInf;

  // Both ends finite: a sliding window over a monotone queue. Queries ascend, so breakpoints with
  // time < t + hi enter at the back and those with time <= t + lo leave from the front. The front
  // is then the extremum. For example, a minimum over values 5, 3, 4 at times 0, 1, 2 with lo 0,
  // hi 2 and t 0.5 leaves a queue holding times 1 and 2, so the answer is 3.
  if (lo_finite && hi_finite) {
    std::vector<std::size_t> queue(n);  // each breakpoint enters once, so n slots suffice
    std::size_t head = 0, tail = 0, next = 0;
    for (std::size_t q = 0; q < queries.size() && !stop_requested_at(q); ++q) {
      double upper = queries[q] + hi, lower = queries[q] + lo;
      for (; next < n && x.times[next] < upper; ++next) {
        while (tail > head && E::dominates(x.values[next], x.values[queue[tail - 1]])) --tail;
        queue[tail++] = next;
      }
      while (tail > head && x.times[queue[head]] <= lower) ++head;
      if (tail > head) out[q] = x.values[queue[head]];
    }
  } else if (lo_finite) {
    // Only the left end is finite: suffix[j] is the extremum of values j to n - 1, read at the
    // first breakpoint after t + lo.
    std::vector<double> suffix(x.values);
    for (std::size_t j = n - 1; j > 0; --j) suffix[j - 1] = E::ext(x.values[j - 1], suffix[j]);
    std::size_t j = 0;
    for (std::size_t q = 0; q < queries.size() && !stop_requested_at(q); ++q) {
      double lower = queries[q] + lo;
      while (j < n && x.times[j] <= lower) ++j;
      if (j < n) out[q] = suffix[j];
    }
  } else if (hi_finite) {
    // Only the right end is finite: a prefix extremum over the breakpoints before t + hi, extended
    // as queries ascend.
    double running = E::identity;
    std::size_t j = 0;
    for (std::size_t q = 0; q < queries.size() && !stop_requested_at(q); ++q) {
      double upper = queries[q] + hi;
      for (; j < n && x.times[j] < upper; ++j) running = E::ext(running, x.values[j]);
      out[q] = running;
    }
  } else {
    double all = E::identity;
    for (double v : x.values) all = E::ext(all, v);
    std::fill(out.begin(), out.end(), all);
  }
  return out;
}

template <bool IsMin>
PwlSignal window_extremum(const PwlSignal& x, double lo, double hi) {
  using E = Extremum<IsMin>;
  const std::size_t n = x.size();
  // Candidates are kept within the signal's own time range.
  const double first = x.times.front(), last = x.times.back();

  // The times at which an end of the window passes a breakpoint.
  std::vector<double> cand{first, last};
  cand.reserve(2 * n + 2);
  for (double offset : {lo, hi}) {
    if (std::isinf(offset)) continue;
    for (std::size_t k = 0; k < n && !stop_requested_at(k); ++k) {
      // At time c, the end at offset `offset` sits exactly on breakpoint k, so breakpoint k enters
      // or leaves the window interior there.
      double c = x.times[k] - offset;
      if (first <= c && c <= last) cand.push_back(c);
    }
  }
  time_sort_unique(cand);
  if (stop_requested()) return {};

  // An infinite offset reads the held first or last value, so a window reaching to -inf still
  // includes the first value.
  std::vector<double> at_lo = pwl_shifted_values(x, cand, lo);
  std::vector<double> at_hi = pwl_shifted_values(x, cand, hi);
  if (stop_requested()) return {};

  // Between two candidates the interior extremum is constant and both ends move linearly, so
  // the result only bends where the ends cross each other or the interior value.
  std::vector<double> mids(cand.size() > 0 ? cand.size() - 1 : 0);
  for (std::size_t k = 1; k < cand.size(); ++k)
    mids[k - 1] = (cand[k] - cand[k - 1]) * 0.5 + cand[k - 1];
  std::vector<double> inner = interior_extremum<IsMin>(x, lo, hi, mids);
  if (stop_requested()) return {};
  std::vector<double> crossings;
  auto add_crossing = [&](std::size_t k, double d0, double d1) {
    double tc = crossing_time(cand[k - 1], d0, cand[k], d1);
    if (!std::isnan(tc)) crossings.push_back(tc);
  };
  for (std::size_t k = 1; k < cand.size() && !stop_requested_at(k); ++k) {
    double i = inner[k - 1];
    std::size_t before = crossings.size();
    // The result is the extremum of three lines, and any of the three pairs may cross inside the
    // span.
    add_crossing(k, at_lo[k - 1] - at_hi[k - 1], at_lo[k] - at_hi[k]);
    add_crossing(k, at_lo[k - 1] - i, at_lo[k] - i);
    add_crossing(k, at_hi[k - 1] - i, at_hi[k] - i);
    // Ordered within the segment, the crossings form one ascending run, merged in linear time.
    std::sort(crossings.begin() + before, crossings.end());
  }
  if (stop_requested()) return {};
  if (!crossings.empty()) {
    cand.insert(cand.end(), crossings.begin(), crossings.end());
    time_sort_unique(cand);
    at_lo = pwl_shifted_values(x, cand, lo);
    at_hi = pwl_shifted_values(x, cand, hi);
    if (stop_requested()) return {};
  }
  // At a candidate itself, a breakpoint lying exactly on an end is left out of inner but is still
  // counted through at_lo or at_hi.
  inner = interior_extremum<IsMin>(x, lo, hi, cand);
  if (stop_requested()) return {};

  PwlSignal out;
  out.values.resize(cand.size());
  for (std::size_t k = 0; k < cand.size(); ++k)
    out.values[k] = E::ext(inner[k], E::ext(at_lo[k], at_hi[k]));
  out.times = std::move(cand);
  return out;
}

}  // namespace

void time_sort_unique(std::vector<double>& times) {
  stable_run_sort(times, [](double t) { return t; });
  // std::unique compares with ==, so -0 and +0 collapse into the first, which is -0 after the
  // sort.
  times.erase(std::unique(times.begin(), times.end()), times.end());
}

double crossing_time(double t0, double d0, double t1, double d1) {
  // A zero at either end, or no change of sign, gives no crossing.
  if (d0 == 0 || d1 == 0 || (d0 < 0) == (d1 < 0)) return kNaN;
  // Linear interpolation of the zero: with t0 0, d0 2, t1 4 and d1 -2, this gives 4 * 2 / 4 + 0 =
  // 2.
  double tc = (t1 - t0) * d0 / (d0 - d1) + t0;
  // This test rejects a result that rounding has placed on or outside an end.
  return t0 < tc && tc < t1 ? tc : kNaN;
}

PwlSignal pwl_from_points(std::vector<PwlPoint> points) {
  // A stable sort keeps equal times in their input order, so std::unique keeps the first pair
  // given for each time.
  stable_run_sort(points, [](const PwlPoint& p) { return p.first; });
  if (stop_requested()) return {};
  auto end = std::unique(points.begin(), points.end(),
                         [](const PwlPoint& a, const PwlPoint& b) { return a.first == b.first; });
  const std::size_t count = end - points.begin();
  PwlSignal out;
  out.times.reserve(count);
  out.values.reserve(count);
  for (std::size_t i = 0; i < count && !stop_requested_at(i); ++i) {
    out.times.push_back(points[i].first);
    out.values.push_back(points[i].second);
  }
  return out;
}

double grid_value_at(std::span<const double> times, std::span<const double> values, double t) {
  // above counts the times at or before t. For times {0, 1, 2} and t 1.5 it is 2, which selects
  // segment 1 to 2.
  std::size_t above = std::upper_bound(times.begin(), times.end(), t) - times.begin();
  return grid_value_at_index(times, values, above, t);
}

double grid_value_at_index(std::span<const double> times, std::span<const double> values,
                           std::size_t above, double t) {
  const std::size_t n = times.size();
  // A single breakpoint is handled before the clamp, because its range [1, n - 1] would be empty.
  if (n == 1 || t <= times[0]) return values[0];  // one breakpoint: even a NaN time reads it
  if (t >= times[n - 1]) return values[n - 1];
  std::size_t k = std::clamp<std::size_t>(above, 1, n - 1);
  return segment_value(times[k - 1], values[k - 1], times[k], values[k], t);
}

double pwl_value_at(const PwlSignal& signal, double t) {
  return grid_value_at(signal.times, signal.values, t);
}

std::vector<double> pwl_shifted_values(const PwlSignal& signal, std::span<const double> times,
                                       double offset) {
  const std::vector<double>& bt = signal.times;
  const std::vector<double>& bv = signal.values;
  const std::size_t n = bt.size();
  std::vector<double> out(times.size());
  std::size_t cursor = 1;
  for (std::size_t q = 0; q < times.size() && !stop_requested_at(q); ++q) {
    double e = times[q] + offset;
    if (n == 1 || e <= bt[0]) {
      out[q] = bv[0];
    } else if (e >= bt[n - 1]) {
      out[q] = bv[n - 1];
    } else {
      while (cursor < n - 1 && bt[cursor] <= e) ++cursor;
      out[q] = segment_value(bt[cursor - 1], bv[cursor - 1], bt[cursor], bv[cursor], e);
    }
  }
  return out;
}

PwlSignal pwl_negate(const PwlSignal& signal) {
  PwlSignal out = signal;
  for (double& v : out.values) v = -v;
  return out;
}

PwlSignal pwl_min(const PwlSignal& a, const PwlSignal& b) {
  return pwl_combine(a, b, nan_ignoring_min);
}

PwlSignal pwl_max(const PwlSignal& a, const PwlSignal& b) {
  return pwl_combine(a, b, nan_ignoring_max);
}

PwlSignal pwl_abs(std::span<const double> times, std::span<const double> values, bool negative) {
  const std::size_t count = std::min(times.size(), values.size());
  if (count == 0) return {};
  std::vector<PwlPoint> points(count);
  for (std::size_t i = 0; i < count; ++i) points[i] = {times[i], values[i]};
  PwlSignal base = pwl_from_points(std::move(points));
  if (stop_requested()) return {};

  // Zero crossings come from the raw consecutive samples, where |d| bends; the values come from
  // the sorted base signal.
  std::vector<double> grid(times.begin(), times.begin() + count);
  for (std::size_t i = 1; i < count && !stop_requested_at(i); ++i) {
    double tc = crossing_time(times[i - 1], values[i - 1], times[i], values[i]);
    if (!std::isnan(tc)) grid.push_back(tc);
  }
  time_sort_unique(grid);
  if (stop_requested()) return {};

  PwlSignal out;
  out.values = values_at_sorted(base, grid);
  // copysign(v, -1) gives -|v|.
  for (double& v : out.values) v = negative ? std::copysign(v, -1.0) : std::fabs(v);
  out.times = std::move(grid);
  return out;
}

PwlSignal pwl_window_extremum(const PwlSignal& signal, bool is_min, double lo, double hi) {
  return is_min ? window_extremum<true>(signal, lo, hi) : window_extremum<false>(signal, lo, hi);
}

std::vector<double> window_interior_extremum(const PwlSignal& signal, bool is_min, double lo,
                                             double hi, std::span<const double> queries) {
  return is_min ? interior_extremum<true>(signal, lo, hi, queries)
                : interior_extremum<false>(signal, lo, hi, queries);
}

}  // namespace tolvar
