#include "semantics/window.hpp"

#include <algorithm>
#include <limits>

#include "util/limits.hpp"

namespace tolvar {

WindowOffsets window_offsets(FormulaKind kind, const Interval& interval) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double b = interval.upper ? *interval.upper : inf;
  if (is_past_temporal(kind)) return {-b, -interval.lower};
  return {interval.lower, b};
}

void IndexQueue::grow() {
  std::size_t size = ring_.size();
  std::vector<std::size_t> bigger(size == 0 ? 64 : size * 2);
  for (std::size_t k = 0; k < size; ++k) bigger[k] = ring_[(head_ + k) & mask_];
  ring_ = std::move(bigger);
  mask_ = ring_.size() - 1;
  head_ = 0;
  tail_ = size;
}

namespace {

template <Extremum mode>
constexpr double kEmptyWindow = mode == Extremum::Min ? std::numeric_limits<double>::infinity()
                                                      : -std::numeric_limits<double>::infinity();

// Whether a later value displaces an earlier one: at least as good wins, so ties go to the later
// sample; false when either is NaN.
template <Extremum mode>
inline bool displaces(double later, double earlier) {
  return mode == Extremum::Min ? later <= earlier : later >= earlier;
}

// The same choice as displaces() for values without NaN, written so that it compiles to a
// branch-free minsd/maxsd.
template <Extremum mode>
inline double later_or_earlier(double later, double earlier) {
  if constexpr (mode == Extremum::Min)
    return earlier < later ? earlier : later;
  else
    return earlier > later ? earlier : later;
}

// The monotone queue: each index enters and leaves once.
template <Extremum mode>
void queue_extremum(std::span<const double> v, std::span<const double> t, WindowOffsets window,
                    std::span<double> out, IndexQueue& queue) {
  const std::size_t m = v.size();
  queue.clear();
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; p < m && t[p] <= upper; ++p) {
      while (!queue.empty() && displaces<mode>(v[p], v[queue.back()])) queue.pop_back();
      queue.push_back(p);
    }
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (!queue.empty() && lower > t[queue.front()]) queue.pop_front();
    out[i] = queue.empty() ? kEmptyWindow<mode> : v[queue.front()];
  }
}

// The window [first, end) splits at `split`: the part before it is answered by suffix extrema
// computed when the window's start last crossed the split, the part after it by one running
// extremum. Each sample is folded twice at most and the loops rarely branch the other way, so
// the cost per sample depends neither on the window's width nor on the data. Gives up, returning
// false, at the first NaN that enters a window: NaN needs the queue's own rule.
template <Extremum mode>
bool split_extremum(std::span<const double> v, std::span<const double> t, WindowOffsets window,
                    std::span<double> out, std::vector<double>& suffix) {
  const std::size_t m = v.size();
  std::size_t first = 0, end = 0, split = 0, base = 0;
  double back = kEmptyWindow<mode>;  // over [split, end)
  bool nan_seen = false;
  for (std::size_t i = 0; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; end < m && t[end] <= upper; ++end) {
      nan_seen |= v[end] != v[end];
      back = later_or_earlier<mode>(v[end], back);
    }
    if (nan_seen) return false;
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (first < m && lower > t[first]) ++first;
    if (first >= end) {
      out[i] = kEmptyWindow<mode>;
      continue;
    }
    if (first >= split) {
      if (suffix.size() < end - first) suffix.resize(std::max(end - first, 2 * suffix.size()));
      base = first;
      split = end;
      double acc = kEmptyWindow<mode>;
      for (std::size_t k = end; k-- > first;)
        suffix[k - base] = acc = later_or_earlier<mode>(acc, v[k]);
      back = kEmptyWindow<mode>;
    }
    out[i] = later_or_earlier<mode>(back, suffix[first - base]);
  }
  return true;
}

template <Extremum mode>
void window_extremum_in(std::span<const double> v, std::span<const double> t,
                        WindowOffsets window, std::span<double> out, WindowScratch& scratch) {
  if (!split_extremum<mode>(v, t, window, out, scratch.suffix))
    queue_extremum<mode>(v, t, window, out, scratch.queue);
}

}  // namespace

void window_extremum(std::span<const double> values, std::span<const double> times,
                     WindowOffsets window, Extremum mode, std::span<double> out,
                     WindowScratch& scratch) {
  if (mode == Extremum::Min)
    window_extremum_in<Extremum::Min>(values, times, window, out, scratch);
  else
    window_extremum_in<Extremum::Max>(values, times, window, out, scratch);
}

}  // namespace tolvar
