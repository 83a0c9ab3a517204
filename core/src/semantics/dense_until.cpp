// Until and since in dense time: the value at a time t is the best witness s in the window of
// t, min(right(s), min of left over [t, s]), taken over both operands' breakpoints, the window
// ends and the points where the operands cross.
#include <algorithm>
#include <cmath>
#include <limits>

#include "semantics/dense.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using limits::kTimeSlack;

// Both operands read on the union of their breakpoints.
struct UntilGrid {
  std::vector<double> times;
  std::vector<double> left, right;  // the operands' values at the grid times
  // Points in the order a scan visits them: the left and right operand read at each.
  struct Point {
    double time, left, right;
  };

  UntilGrid(const PwlSignal& l, const PwlSignal& r) {
    times.reserve(l.size() + r.size());
    times.insert(times.end(), l.times.begin(), l.times.end());
    times.insert(times.end(), r.times.begin(), r.times.end());
    time_sort_unique(times);
    left = pwl_shifted_values(l, times, 0.0);
    right = pwl_shifted_values(r, times, 0.0);
    left_read.resize(times.size());
    right_read.resize(times.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
      left_read[k] = left_at(times[k]);
      right_read[k] = right_at(times[k]);
    }
  }

  double first() const { return times.front(); }
  double last() const { return times.back(); }
  double left_at(double t) const { return grid_value_at(times, left, t); }
  double right_at(double t) const { return grid_value_at(times, right, t); }
  Point point_at(double t) const { return {t, left_at(t), right_at(t)}; }
  Point grid_point(std::size_t k) const { return {times[k], left_read[k], right_read[k]}; }
  // Index of the first grid time above t, and of the first at or above t.
  std::size_t above(double t) const {
    return std::upper_bound(times.begin(), times.end(), t) - times.begin();
  }
  std::size_t from(double t) const {
    return std::lower_bound(times.begin(), times.end(), t) - times.begin();
  }

  // The grid values as grid_value_at reads them back at the grid times themselves.
  std::vector<double> left_read, right_read;
};

// What a point contributes as a witness: the smaller of the two operands there. A right
// operand of NaN gives no witness at all, so NaN can never make the result +inf.
double witness(const UntilGrid::Point& p) {
  return std::isnan(p.right) ? -kInf : nan_ignoring_min(p.left, p.right);
}

// The until (forward) or since (backward) value at t over the window [start, end].
double until_value_at(const UntilGrid& g, double t, double start, double end, bool forward) {
  if (start > end + kTimeSlack) return -kInf;

  // Scan points in ascending order: the two window ends and the grid times well inside.
  double low = start, high = end;
  if (high < low) std::swap(low, high);
  const bool single = low == high;
  const std::size_t inner_begin = g.above(start + kTimeSlack);
  const std::size_t inner_end = std::max(inner_begin, g.from(end - kTimeSlack));
  const std::size_t count = (single ? 1 : 2) + (inner_end - inner_begin);
  const UntilGrid::Point low_point = g.point_at(low);
  const UntilGrid::Point high_point = single ? low_point : g.point_at(high);
  auto ascending = [&](std::size_t k) {
    if (k == 0) return low_point;
    if (k == count - 1) return high_point;
    return g.grid_point(inner_begin + k - 1);
  };
  auto visit = [&](std::size_t k) { return ascending(forward ? k : count - 1 - k); };

  // The minimum of the left operand between t and the first scan point.
  double e;
  std::size_t gap_begin, gap_end;
  if (forward) {
    e = nan_ignoring_min(g.left_at(start), g.left_at(t));
    gap_begin = g.above(t);
    gap_end = g.from(start);
  } else {
    e = nan_ignoring_min(g.left_at(t), g.left_at(end));
    gap_begin = g.above(end);
    gap_end = g.from(t);
  }
  for (std::size_t k = gap_begin; k < gap_end; ++k) e = nan_ignoring_min(e, g.left[k]);

  UntilGrid::Point p = visit(0);
  // A window that begins at t puts no requirement on the left operand.
  double u = std::fabs(p.time - t) > kTimeSlack ? e : kInf;
  double v = std::isnan(p.right) ? -kInf : nan_ignoring_min(p.right, u);
  for (std::size_t k = 1; k < count; ++k) {
    UntilGrid::Point q = visit(k);
    double o = nan_ignoring_max(witness(q), witness(p));
    double dp = p.right - p.left, dq = q.right - q.left;
    if (std::isfinite(dp) && std::isfinite(dq) && dp != 0 && dq != 0 && (dp < 0) != (dq < 0))
      o = nan_ignoring_max(o, p.right + (q.right - p.right) * (dp / (dp - dq)));
    v = nan_ignoring_max(nan_ignoring_min(o, e), v);
    e = nan_ignoring_min(nan_ignoring_min(p.left, q.left), e);
    p = q;
  }
  return v;
}

// The candidate times: the grid and the grid shifted by each finite window bound (sign -1 for
// until, +1 for since), kept inside the grid's span.
std::vector<double> candidate_times(const UntilGrid& g, const Interval& iv, double sign) {
  std::vector<double> cand(g.times);
  cand.reserve(3 * g.times.size());
  for (std::optional<double> bound : {std::optional<double>(iv.lower), iv.upper}) {
    if (!bound) continue;
    for (double t : g.times) {
      double c = t + sign * *bound;
      if (g.first() <= c && c <= g.last()) cand.push_back(c);
    }
  }
  time_sort_unique(cand);
  return cand;
}

}  // namespace

PwlSignal dense_until(const PwlSignal& left, const PwlSignal& right, const Interval& iv) {
  UntilGrid g(left, right);
  PwlSignal out;
  out.times = candidate_times(g, iv, -1);
  out.values.resize(out.times.size());
  const double a = iv.lower, last = g.last();
  for (std::size_t k = 0; k < out.times.size(); ++k) {
    double t = out.times[k];
    if (t + a > last + kTimeSlack) {
      out.values[k] = -kInf;
      continue;
    }
    double end = iv.upper ? std::min(last, t + *iv.upper) : last;
    out.values[k] = until_value_at(g, t, t + a, end, true);
  }
  return out;
}

PwlSignal dense_since(const PwlSignal& left, const PwlSignal& right, const Interval& iv) {
  UntilGrid g(left, right);
  PwlSignal out;
  out.times = candidate_times(g, iv, +1);
  out.values.resize(out.times.size());
  const double a = iv.lower, first = g.first();
  for (std::size_t k = 0; k < out.times.size(); ++k) {
    double t = out.times[k];
    if (first - kTimeSlack > t - a) {
      out.values[k] = -kInf;
      continue;
    }
    double start = iv.upper ? std::max(first, t - *iv.upper) : first;
    out.values[k] = until_value_at(g, t, start, t - a, false);
  }
  return out;
}

}  // namespace tolvar
