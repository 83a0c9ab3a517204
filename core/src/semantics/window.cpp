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

// Results wait in a ring until the window has moved past their sample (below both its first
// sample and its end), so a kernel can write them over the values it still reads. A plain value
// held in registers by the kernel that owns it; the ring's storage lives in the scratch.
class DelayedOutput {
 public:
  DelayedOutput(std::span<double> out, std::vector<double>& storage) : out_(out.data()) {
    if (storage.size() < 64) storage.assign(64, 0.0);  // a power of two
    ring_ = storage.data();
    mask_ = storage.size() - 1;
  }

  // Results arrive in sample order; `bound` is where the window now starts (min(first, end)).
  void emit(std::size_t i, double value, std::size_t bound, std::vector<double>& storage) {
    if (next_ == i && i < bound) {
      out_[next_++] = value;
      return;
    }
    if (i - next_ > mask_) ring_ = grow(storage, next_, i, mask_);
    ring_[i & mask_] = value;
  }

  // Writes the waiting results of samples below both `bound` and `i`.
  void release(std::size_t bound, std::size_t i) {
    const std::size_t stop = std::min(bound, i);
    for (; next_ < stop; ++next_) out_[next_] = ring_[next_ & mask_];
  }

 private:
  [[gnu::noinline]] static double* grow(std::vector<double>& storage, std::size_t next,
                                        std::size_t end, std::size_t& mask) {
    std::vector<double> bigger(storage.size() * 2);
    for (std::size_t k = next; k < end; ++k) bigger[k & (bigger.size() - 1)] = storage[k & mask];
    storage = std::move(bigger);
    mask = storage.size() - 1;
    return storage.data();
  }

  double* out_;
  double* ring_;
  std::size_t mask_;
  std::size_t next_ = 0;  // first result not yet written
};

// Where a window kernel stands: samples [0, end) have entered, [first, end) is the window, the
// results of samples below i are in `out`.
struct WindowCursor {
  std::size_t i = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

// The window [first, end) splits at `split`: the part before it is answered by suffix extrema
// computed when the window's start last crossed the split, the part after it by one running
// extremum. Each sample is folded twice at most and the loops rarely branch the other way, so the
// cost per sample depends neither on the window's width nor on the data. Stops, returning false,
// when a NaN is about to enter (it needs the queue's rule); the cursor then says where.
template <Extremum mode>
bool split_extremum(std::span<const double> v, std::span<const double> t, WindowOffsets window,
                    WindowCursor& at, DelayedOutput& delayed, WindowScratch& scratch) {
  const std::size_t m = v.size();
  DelayedOutput out = delayed;  // a local copy stays in registers
  std::size_t first = 0, end = 0, split = 0, base = 0;
  double back = kEmptyWindow<mode>;  // over [split, end)
  for (std::size_t i = 0; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; end < m && t[end] <= upper; ++end) {
      if (v[end] != v[end]) {
        at = {i, first, end};
        delayed = out;
        return false;
      }
      back = later_or_earlier<mode>(v[end], back);
    }
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (first < m && lower > t[first]) ++first;
    const std::size_t bound = std::min(first, end);
    out.release(bound, i);
    double result = kEmptyWindow<mode>;
    if (first < end) {
      if (first >= split) {
        std::vector<double>& suffix = scratch.suffix;
        if (suffix.size() < end - first) suffix.resize(std::max(end - first, 2 * suffix.size()));
        base = first;
        split = end;
        double acc = kEmptyWindow<mode>;
        for (std::size_t k = end; k-- > first;)
          suffix[k - base] = acc = later_or_earlier<mode>(acc, v[k]);
        back = kEmptyWindow<mode>;
      }
      result = later_or_earlier<mode>(back, scratch.suffix[first - base]);
    }
    out.emit(i, result, bound, scratch.pending);
  }
  delayed = out;
  return true;
}

// The monotone queue, from the cursor on: the queue is first rebuilt over the window [first, end)
// as it stands, which gives the same queue as running it from sample 0.
template <Extremum mode>
void queue_extremum(std::span<const double> v, std::span<const double> t, WindowOffsets window,
                    WindowCursor at, DelayedOutput& out, WindowScratch& scratch) {
  IndexQueue& queue = scratch.queue;
  const std::size_t m = v.size();
  std::size_t first = at.first, end = at.end;
  auto push = [&](std::size_t p) {
    while (!queue.empty() && displaces<mode>(v[p], v[queue.back()])) queue.pop_back();
    queue.push_back(p);
  };
  queue.clear();
  for (std::size_t p = first; p < end; ++p) push(p);
  for (std::size_t i = at.i; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; end < m && t[end] <= upper; ++end) push(end);
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (!queue.empty() && lower > t[queue.front()]) queue.pop_front();
    while (first < m && lower > t[first]) ++first;
    const std::size_t bound = std::min(first, end);
    out.release(bound, i);
    out.emit(i, queue.empty() ? kEmptyWindow<mode> : v[queue.front()], bound, scratch.pending);
  }
}

template <Extremum mode>
void window_extremum_in(std::span<double> v, std::span<const double> t, WindowOffsets window,
                        WindowScratch& scratch) {
  DelayedOutput out(v, scratch.pending);
  WindowCursor at;
  if (!split_extremum<mode>(v, t, window, at, out, scratch))
    queue_extremum<mode>(v, t, window, at, out, scratch);
  out.release(v.size(), v.size());
}

}  // namespace

void window_extremum(std::span<double> values, std::span<const double> times,
                     WindowOffsets window, Extremum mode, WindowScratch& scratch) {
  if (mode == Extremum::Min)
    window_extremum_in<Extremum::Min>(values, times, window, scratch);
  else
    window_extremum_in<Extremum::Max>(values, times, window, scratch);
}

}  // namespace tolvar
