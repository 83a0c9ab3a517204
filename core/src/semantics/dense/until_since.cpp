// Until and since in dense time: the value at a time t is the best witness s in the window of
// t, min(right(s), min of left over [t, s]), taken over both operands' breakpoints, the window
// ends and the points where the operands cross.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "semantics/dense/robustness.hpp"
#include "util/limits.hpp"
#include "util/stop_blocks.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using limits::kTimeSlack;

// The first index whose time does not lie before t (before: x <= t for the first time above t,
// x < t for the first at or above), searched from where the previous query of the same stream
// landed. Always the binary search's answer; over ascending queries the walk is linear.
template <class Before>
std::size_t search_from(std::span<const double> times, std::size_t& hint, Before before) {
  std::size_t k = std::min(hint, times.size());
  if (k > 0 && !before(times[k - 1])) {
    k = std::partition_point(times.begin(), times.begin() + k, before) - times.begin();
  } else {
    for (int step = 0; step < 8 && k < times.size() && before(times[k]); ++step) ++k;
    if (k < times.size() && before(times[k]))
      k = std::partition_point(times.begin() + k, times.end(), before) - times.begin();
  }
  return hint = k;
}

// Both operands read on the union of their breakpoints.
struct UntilGrid {
  std::vector<double> times;
  std::vector<double> left, right;  // the operands' values at the grid times
  // The grid values as grid_value_at reads them back at the grid times themselves.
  std::vector<double> left_read, right_read;

  // A point that a scan visits: the left and right operand read there.
  struct Point {
    double time, left, right;
  };

  UntilGrid(const PwlSignal& l, const PwlSignal& r) {
    times.reserve(l.size() + r.size());
    times.insert(times.end(), l.times.begin(), l.times.end());
    times.insert(times.end(), r.times.begin(), r.times.end());
    time_sort_unique(times);
    if (stop_requested()) return;  // the signal built on this grid is dropped
    left = pwl_shifted_values(l, times, 0.0);
    right = pwl_shifted_values(r, times, 0.0);
    if (stop_requested()) return;
    left_read.resize(times.size());
    right_read.resize(times.size());
    std::size_t hint = 0;
    for (std::size_t k = 0; k < times.size() && !stop_requested_at(k); ++k) {
      Point p = point_at(times[k], hint);
      left_read[k] = p.left;
      right_read[k] = p.right;
    }
  }

  double first() const { return times.front(); }
  double last() const { return times.back(); }
  // Index of the first grid time above t, and of the first at or above t.
  std::size_t above(double t, std::size_t& hint) const {
    return search_from(times, hint, [t](double x) { return x <= t; });
  }
  std::size_t from(double t, std::size_t& hint) const {
    return search_from(times, hint, [t](double x) { return x < t; });
  }
  double left_at(double t, std::size_t& hint) const {
    return grid_value_at_index(times, left, above(t, hint), t);
  }
  Point point_at(double t, std::size_t& hint) const {
    std::size_t k = above(t, hint);
    return {t, grid_value_at_index(times, left, k, t), grid_value_at_index(times, right, k, t)};
  }
  Point grid_point(std::size_t k) const { return {times[k], left_read[k], right_read[k]}; }
};

// Where each stream of searches in until_value_at last landed.
struct UntilHints {
  std::size_t inner_begin = 0, inner_end = 0, low = 0, high = 0;
  std::size_t at_t = 0, at_window = 0, gap_begin = 0, gap_end = 0;
};

// What a point contributes as a witness: the smaller of the two operands there. A right
// operand of NaN gives no witness at all, so NaN can never make the result +inf.
double witness(const UntilGrid::Point& p) {
  return std::isnan(p.right) ? -kInf : nan_ignoring_min(p.left, p.right);
}

// The best witness on the segment from p to q (p visited first): either end, or the point
// inside where the two operands cross.
double segment_witness(const UntilGrid::Point& p, const UntilGrid::Point& q) {
  double o = nan_ignoring_max(witness(q), witness(p));
  double dp = p.right - p.left, dq = q.right - q.left;
  if (std::isfinite(dp) && std::isfinite(dq) && dp != 0 && dq != 0 && (dp < 0) != (dq < 0))
    o = nan_ignoring_max(o, p.right + (q.right - p.right) * (dp / (dp - dq)));
  return o;
}

// x -> min(hi, max(lo, x)). A run of grid segments j = 1..k adds to the result the maximum of
// min(witness_j, e, left_1, ..., left_j), e the left operand's minimum before the run. That
// maximum is f_1(f_2(...f_k(-inf))) with f_j(x) = min(left_j, max(witness_j, x)): a clamp.
// Clamps compose into clamps, so a tree folds any run in O(log n). Minimum and maximum never
// round, so regrouping them gives the scan's values exactly; a NaN left operand, which the
// NaN-ignoring minimum skips, becomes +inf.
struct Clamp {
  double lo = -kInf, hi = kInf;
};

// outer applied after inner.
Clamp compose(const Clamp& outer, const Clamp& inner) {
  return {std::max(outer.lo, inner.lo), std::min(outer.hi, std::max(outer.lo, inner.hi))};
}

// A tree over a sequence that folds any range [l, r) in O(log n), the left part outermost.
template <class T, T (*Combine)(const T&, const T&)>
class RangeFold {
 public:
  RangeFold() = default;
  RangeFold(std::vector<T> leaves, T identity) : n_(leaves.size()), identity_(identity) {
    nodes_.resize(2 * n_);
    std::copy(leaves.begin(), leaves.end(), nodes_.begin() + n_);
    for (std::size_t i = n_; i-- > 1 && !stop_requested_at(i);)
      nodes_[i] = Combine(nodes_[2 * i], nodes_[2 * i + 1]);
  }
  T fold(std::size_t l, std::size_t r) const {
    T left = identity_, right = identity_;
    for (l += n_, r += n_; l < r; l >>= 1, r >>= 1) {
      if (l & 1) left = Combine(left, nodes_[l++]);
      if (r & 1) right = Combine(nodes_[--r], right);
    }
    return Combine(left, right);
  }

 private:
  std::size_t n_ = 0;
  T identity_{};
  std::vector<T> nodes_;
};

double min_combine(const double& a, const double& b) { return nan_ignoring_min(a, b); }
Clamp clamp_combine(const Clamp& a, const Clamp& b) { return compose(a, b); }

// Range folds over the grid for one direction: NaN is the identity of the NaN-ignoring
// minimum, so an empty range leaves e unchanged.
class UntilIndex {
 public:
  // Each fold is a pass over fresh memory: once asked to stop, the rest are not built.
  UntilIndex(const UntilGrid& g, bool forward) : forward_(forward) {
    left_min_ = {g.left, kNaN};
    if (stop_requested()) return;
    read_min_ = {g.left_read, kNaN};
    if (stop_requested()) return;
    segments_ = {segment_clamps(g, forward), Clamp{}};
  }

  // False when some segment's witness is NaN: only the direct scan handles that exactly.
  bool usable() const { return usable_; }
  double left_min(std::size_t l, std::size_t r) const {
    return l < r ? left_min_.fold(l, r) : kNaN;
  }
  double read_min(std::size_t l, std::size_t r) const {
    return l < r ? read_min_.fold(l, r) : kNaN;
  }
  // The fold over the segments between the grid points [l, r), in visiting order.
  double segments(std::size_t l, std::size_t r) const {
    const std::size_t last = segment_count_;
    Clamp c = forward_ ? segments_.fold(l, r - 1) : segments_.fold(last - (r - 1), last - l);
    return std::min(c.hi, c.lo);  // applied to -inf
  }

 private:
  // Forward, segment j runs from grid point j to j + 1; backward, from j + 1 to j and is stored
  // at position count - 1 - j so that the first visited segment is always on the left.
  std::vector<Clamp> segment_clamps(const UntilGrid& g, bool forward) {
    segment_count_ = g.times.size() - 1;
    std::vector<Clamp> out(segment_count_);
    for (std::size_t j = 0; j < segment_count_ && !stop_requested_at(j); ++j) {
      UntilGrid::Point a = g.grid_point(j), b = g.grid_point(j + 1);
      double o = forward ? segment_witness(a, b) : segment_witness(b, a);
      double left = forward ? a.left : b.left;  // the left operand at the segment's first point
      if (std::isnan(o)) usable_ = false;
      out[forward ? j : segment_count_ - 1 - j] = {o, std::isnan(left) ? kInf : left};
    }
    return out;
  }

  bool forward_;
  bool usable_ = true;
  std::size_t segment_count_ = 0;
  RangeFold<double, min_combine> left_min_, read_min_;
  RangeFold<Clamp, clamp_combine> segments_;
};

// The until (forward) or since (backward) value at t over the window [start, end]. With an
// index the runs of grid points fold in O(log n); without, they are scanned one by one.
double until_value_at(const UntilGrid& g, const UntilIndex* index, UntilHints& hints, double t,
                      double start, double end, bool forward) {
  if (start > end + kTimeSlack) return -kInf;

  // Scan points in ascending order: the two window ends and the grid times well inside.
  double low = start, high = end;
  if (high < low) std::swap(low, high);
  const bool single = low == high;
  const std::size_t inner_begin = g.above(start + kTimeSlack, hints.inner_begin);
  const std::size_t inner_end = std::max(inner_begin, g.from(end - kTimeSlack, hints.inner_end));
  const std::size_t count = (single ? 1 : 2) + (inner_end - inner_begin);
  const UntilGrid::Point low_point = g.point_at(low, hints.low);
  const UntilGrid::Point high_point = single ? low_point : g.point_at(high, hints.high);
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
    e = nan_ignoring_min(g.left_at(start, hints.at_window), g.left_at(t, hints.at_t));
    gap_begin = g.above(t, hints.gap_begin);
    gap_end = g.from(start, hints.gap_end);
  } else {
    e = nan_ignoring_min(g.left_at(t, hints.at_t), g.left_at(end, hints.at_window));
    gap_begin = g.above(end, hints.gap_begin);
    gap_end = g.from(t, hints.gap_end);
  }
  if (index) {
    e = nan_ignoring_min(e, index->left_min(gap_begin, gap_end));
  } else {
    for (std::size_t k = gap_begin; k < gap_end && !stop_requested_at(k); ++k)
      e = nan_ignoring_min(e, g.left[k]);
  }

  UntilGrid::Point p = visit(0);
  // A window that begins at t puts no requirement on the left operand.
  double u = std::fabs(p.time - t) > kTimeSlack ? e : kInf;
  double v = std::isnan(p.right) ? -kInf : nan_ignoring_min(p.right, u);
  auto step = [&](const UntilGrid::Point& q) {
    v = nan_ignoring_max(nan_ignoring_min(segment_witness(p, q), e), v);
    e = nan_ignoring_min(nan_ignoring_min(p.left, q.left), e);
    p = q;
  };
  if (index && count >= 4) {
    // The window's first segment, the runs between grid points, the window's last segment.
    step(visit(1));
    v = nan_ignoring_max(nan_ignoring_min(index->segments(inner_begin, inner_end), e), v);
    e = nan_ignoring_min(e, index->read_min(inner_begin, inner_end));
    p = visit(count - 2);
    step(visit(count - 1));
  } else {
    for (std::size_t k = 1; k < count && !stop_requested_at(k); ++k) step(visit(k));
  }
  return v;
}

// The candidate times: the grid and the grid shifted by each finite window bound (sign -1 for
// until, +1 for since), kept inside the grid's span.
std::vector<double> candidate_times(const UntilGrid& g, const Interval& iv, double sign) {
  std::vector<double> cand;
  cand.reserve(3 * g.times.size());  // before the grid goes in, so it is copied once
  cand.assign(g.times.begin(), g.times.end());
  for (std::optional<double> bound : {std::optional<double>(iv.lower), iv.upper}) {
    if (!bound) continue;
    for (std::size_t k = 0; k < g.times.size() && !stop_requested_at(k); ++k) {
      double c = g.times[k] + sign * *bound;
      if (g.first() <= c && c <= g.last()) cand.push_back(c);
    }
  }
  time_sort_unique(cand);
  return cand;
}

// Until (forward) or since: the value at every candidate time.
PwlSignal until_signal(const PwlSignal& left, const PwlSignal& right, const Interval& iv,
                       bool forward, bool indexed) {
  UntilGrid g(left, right);
  if (stop_requested()) return {};
  std::optional<UntilIndex> index;
  if (indexed && g.times.size() > 1) {
    index.emplace(g, forward);
    if (!index->usable()) index.reset();
  }
  if (stop_requested()) return {};
  UntilHints hints;
  PwlSignal out;
  out.times = candidate_times(g, iv, forward ? -1 : +1);
  if (stop_requested()) return {};
  out.values.resize(out.times.size());
  const double a = iv.lower, first = g.first(), last = g.last();
  for (std::size_t k = 0; k < out.times.size() && !stop_requested_at(k); ++k) {
    const double t = out.times[k];
    double start, end;
    if (forward) {
      if (t + a > last + kTimeSlack) {
        out.values[k] = -kInf;  // the window begins after the end
        continue;
      }
      start = t + a;
      end = iv.upper ? std::min(last, t + *iv.upper) : last;
    } else {
      if (first - kTimeSlack > t - a) {
        out.values[k] = -kInf;  // the window ends before the start
        continue;
      }
      start = iv.upper ? std::max(first, t - *iv.upper) : first;
      end = t - a;
    }
    // The scan starts every search afresh; the indexed pass walks on from the last candidate.
    UntilHints fresh;
    UntilHints& h = index ? hints : fresh;
    out.values[k] = until_value_at(g, index ? &*index : nullptr, h, t, start, end, forward);
  }
  return out;
}

}  // namespace

PwlSignal dense_until(const PwlSignal& left, const PwlSignal& right, const Interval& iv) {
  return until_signal(left, right, iv, true, true);
}

PwlSignal dense_since(const PwlSignal& left, const PwlSignal& right, const Interval& iv) {
  return until_signal(left, right, iv, false, true);
}

PwlSignal dense_until_by_scan(const PwlSignal& left, const PwlSignal& right,
                              const Interval& iv) {
  return until_signal(left, right, iv, true, false);
}

PwlSignal dense_since_by_scan(const PwlSignal& left, const PwlSignal& right,
                              const Interval& iv) {
  return until_signal(left, right, iv, false, false);
}

}  // namespace tolvar
