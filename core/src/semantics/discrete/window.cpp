#include "semantics/discrete/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The better of two values without NaN, the later sample's on a tie (it tells -0 from 0), written
// so that it compiles to a branch-free minsd/maxsd.
template <Extremum mode>
inline double later_or_earlier(double later, double earlier) {
  if constexpr (mode == Extremum::Min)
    return earlier < later ? earlier : later;
  else
    return earlier > later ? earlier : later;
}

// suffix[k] = the extremum of v[k .. n), ties to the later sample, for values without NaN; suffix
// may be v itself. Two halves are folded side by side, so that their chains of dependent steps
// overlap, and the first half then takes in the second half's extremum, a loop whose steps do not
// depend on each other: windows of 10^5 samples run 1.08-1.16x faster than with one chain.
template <Extremum mode>
void suffix_extrema(const double* v, std::size_t n, double* suffix) {
  if (n < 32) {  // too short for the second pass to pay
    double acc = kEmptyWindow<mode>;
    for (std::size_t k = n; k-- > 0;) suffix[k] = acc = later_or_earlier<mode>(acc, v[k]);
    return;
  }
  const std::size_t half = n / 2, high_start = n - half;
  double low = kEmptyWindow<mode>, high = kEmptyWindow<mode>;
  for (std::size_t k = half; k-- > 0;) {
    suffix[k] = low = later_or_earlier<mode>(low, v[k]);
    suffix[k + high_start] = high = later_or_earlier<mode>(high, v[k + high_start]);
  }
  if (n & 1) suffix[half] = high = later_or_earlier<mode>(high, v[half]);
  for (std::size_t k = 0; k < half; ++k) suffix[k] = later_or_earlier<mode>(high, suffix[k]);
}

// The same with NaN: suffix[k] is NaN where v[k] is, else the extremum of v from k up to the next
// NaN. Returns one past the last NaN, 0 when there is none.
template <Extremum mode>
std::size_t suffix_extrema_to_nan(const double* v, std::size_t n, double* suffix) {
  std::size_t nan_end = 0;
  double acc = kEmptyWindow<mode>;
  for (std::size_t k = n; k-- > 0;) {
    if (std::isnan(v[k])) {
      suffix[k] = v[k];
      acc = kEmptyWindow<mode>;
      if (nan_end == 0) nan_end = k + 1;
    } else {
      suffix[k] = acc = later_or_earlier<mode>(acc, v[k]);
    }
  }
  return nan_end;
}

// Results whose sample has not entered the window yet (a past window with a positive lower bound,
// or an empty window) wait in a ring until it has: until then the kernel still has to read the
// value there. The ring's storage lives in the scratch.
class DelayedOutput {
 public:
  DelayedOutput(double* out, std::vector<double>& storage) : out_(out), storage_(storage) {
    if (storage.size() < 64) storage.assign(64, 0.0);  // a power of two
    ring_ = storage.data();
    mask_ = storage.size() - 1;
  }

  // Results arrive in sample order; samples below `entered` have been read for good.
  void emit(std::size_t i, double value, std::size_t entered) {
    if (next_ == i && i < entered) [[likely]] {
      out_[next_++] = value;
      return;
    }
    if (i - next_ > mask_) ring_ = grow(i);
    ring_[i & mask_] = value;
  }

  // Whether every result before sample i has been written, so a kernel may write the next ones
  // itself; it then says where it stopped.
  bool caught_up(std::size_t i) const { return next_ == i; }
  void caught_up_to(std::size_t i) { next_ = i; }

  // Writes the waiting results of samples below both `entered` and `i`.
  void release(std::size_t entered, std::size_t i) {
    const std::size_t stop = std::min(entered, i);
    for (; next_ < stop; ++next_) out_[next_] = ring_[next_ & mask_];
  }

 private:
  [[gnu::noinline]] double* grow(std::size_t end) {
    std::vector<double> bigger(storage_.size() * 2);
    for (std::size_t k = next_; k < end; ++k) bigger[k & (bigger.size() - 1)] = ring_[k & mask_];
    storage_ = std::move(bigger);
    mask_ = storage_.size() - 1;
    return storage_.data();
  }

  double* out_;
  std::vector<double>& storage_;
  double* ring_;
  std::size_t mask_;
  std::size_t next_ = 0;  // first result not yet written
};

// Two doubles tested together, and the lanes' results (all bits set where a test holds).
using Pair = double __attribute__((vector_size(16)));
using PairMask = std::int64_t __attribute__((vector_size(16)));

inline Pair load_pair(const double* p) {
  Pair pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

// Grows a buffer to hold at least n values, at least doubling it.
[[gnu::noinline]] double* reserve_values(std::vector<double>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(std::max(n, 2 * buffer.size()));
  return buffer.data();
}

// Sizes the stash and the suffix for the samples a window holds at the trace's mean spacing, so
// that evenly spaced traces do not grow them step by step; uneven ones still grow as they must.
void presize_segments(std::span<const double> t, WindowOffsets window, WindowScratch& scratch) {
  const std::size_t m = t.size();
  if (m < 2) return;
  const double spacing = (t[m - 1] - t[0]) / static_cast<double>(m - 1);
  const double expected = (window.hi - window.lo) / spacing + 2;
  const std::size_t n = expected < static_cast<double>(m) ? static_cast<std::size_t>(expected) : m;
  for (std::vector<double>* buffer : {&scratch.stash, &scratch.suffix})
    if (buffer->size() < n) buffer->resize(n);
}

// The window [first, end) splits at `split`: the part before it is answered by suffix extrema
// computed when the window's start last crossed the split, the part after it by one running
// extremum. Each sample is folded twice at most and the loops rarely branch the other way, so the
// cost per sample depends neither on the window's width nor on the data.
//
// A value is read once, as it enters the window; it is also kept in `stash` (the samples from the
// split on) for the next suffix pass, so the result of a sample can be written over its value as
// soon as that value has entered.
//
// NaN: the result is the extremum from the window's first sample up to its first NaN, and NaN when
// the first sample is NaN (what a monotone queue of indices gives, NaN displacing nothing and
// displaced by nothing).
//
// Measured with bench/discrete_bench.cpp on 10^6 samples: with a monotone queue of indices each
// window operator cost 6.7-7.3x a bare `x > 0`, with this split 3.3-3.75x; a window of 10^5
// samples costs 0.90-1.05x one of 10.
template <Extremum mode>
void split_extremum(std::span<double> values, std::span<const double> times, WindowOffsets window,
                    WindowScratch& scratch) {
  const std::size_t m = values.size();
  double* const v = values.data();
  const double* const t = times.data();
  DelayedOutput out(v, scratch.pending);
  presize_segments(times, window, scratch);
  const double* suffix = scratch.suffix.data();  // over [base, split), from `first` on
  double* stash = scratch.stash.data();          // over [split, end)
  std::size_t stash_size = scratch.stash.size();
  std::size_t first = 0, end = 0, split = 0, base = 0;
  std::size_t nan_end = 0;           // one past the last NaN of the suffix part, 0 for none
  bool open = true;                  // no NaN has entered since the split
  double back = kEmptyWindow<mode>;  // over [split, end), stopping at a NaN
  // The window's start has crossed the split: the suffix pass runs over the stash in place, which
  // then serves as the suffix, and the old suffix's storage as the next stash.
  auto start_segment = [&] {
    double* from = stash + (first - split);
    if (open) {
      suffix_extrema<mode>(from, end - first, from);
      nan_end = 0;
    } else {
      const std::size_t k = suffix_extrema_to_nan<mode>(from, end - first, from);
      nan_end = k == 0 ? 0 : first + k;
    }
    std::swap(scratch.suffix, scratch.stash);
    suffix = stash;
    stash = scratch.stash.data();
    stash_size = scratch.stash.size();
    base = split;
    split = end;
    back = kEmptyWindow<mode>;
    open = true;
  };

  // Steps after sample i in which `enters` says whether one sample enters (else none does, as
  // past the trace's end) and `leaves` whether one leaves (else none does, as while the window
  // fills up); stops before the first step that is not like that. Returns the steps made. Taking
  // the steps of a run this way makes the kernel 2.2-2.6x faster than the general step alone
  // (2.3-2.6 against 5.2-6.7 ns a sample).
  auto run = [&]<bool enters, bool leaves>(std::size_t i) -> std::size_t {
    std::size_t steps = m - 1 - i;
    if (enters) steps = std::min({steps, m - 1 - end, split + stash_size - end});
    if (leaves) steps = std::min(steps, split - 1 - first);
    const double* const t_next = t + i + 1;
    const double* const t_end = t + end;
    const double* const t_first = t + first;
    const double* const entering = v + end;
    double* const stashed = stash + (end - split);
    const double* const older = suffix + (first + (leaves ? 1 : 0) - base);
    double* const result_at = v + i + 1;
    std::size_t k = 0;
    // Two steps at a time: the tests of both run as one vector of two lanes, 1.12-1.18x faster
    // than one step at a time.
    for (; k + 2 <= steps; k += 2) {
      const Pair time = load_pair(t_next + k);
      PairMask common = {-1, -1};
      Pair x = {0, 0};
      if (enters) {
        const Pair next_upper = (time + window.hi) + limits::kTimeSlack;
        x = load_pair(entering + k);
        common &= (load_pair(t_end + k) <= next_upper) & ~(load_pair(t_end + k + 1) <= next_upper) &
                  (x == x);
      }
      const Pair next_lower = (time + window.lo) - limits::kTimeSlack;
      if (leaves)
        common &=
            (next_lower > load_pair(t_first + k)) & ~(next_lower > load_pair(t_first + k + 1));
      else
        common &= ~(next_lower > t_first[0]);
      if (!(common[0] & common[1])) break;
      if (enters) {
        stashed[k] = x[0];
        stashed[k + 1] = x[1];
        back = later_or_earlier<mode>(x[0], back);
      }
      result_at[k] = later_or_earlier<mode>(back, older[leaves ? k : 0]);
      if (enters) back = later_or_earlier<mode>(x[1], back);
      result_at[k + 1] = later_or_earlier<mode>(back, older[leaves ? k + 1 : 0]);
    }
    for (; k < steps; ++k) {
      const double time = t_next[k];
      bool common = true;
      double x = 0;
      if (enters) {
        const double next_upper = (time + window.hi) + limits::kTimeSlack;
        x = entering[k];
        common &= (t_end[k] <= next_upper) & !(t_end[k + 1] <= next_upper) & (x == x);
      }
      const double next_lower = (time + window.lo) - limits::kTimeSlack;
      if (leaves)
        common &= (next_lower > t_first[k]) & !(next_lower > t_first[k + 1]);
      else
        common &= !(next_lower > t_first[0]);
      if (!common) break;
      if (enters) {
        stashed[k] = x;
        back = later_or_earlier<mode>(x, back);
      }
      result_at[k] = later_or_earlier<mode>(back, older[leaves ? k : 0]);
    }
    if (enters) end += k;
    if (leaves) first += k;
    return k;
  };
  for (std::size_t i = 0; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; end < m && t[end] <= upper; ++end) {
      const double x = v[end];
      if (end - split >= stash_size) [[unlikely]] {
        stash = reserve_values(scratch.stash, end - split + 1);
        stash_size = scratch.stash.size();
      }
      stash[end - split] = x;
      if (std::isnan(x)) [[unlikely]]
        open = false;
      if (open) [[likely]]
        back = later_or_earlier<mode>(x, back);
    }
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (first < m && lower > t[first]) ++first;
    out.release(end, i);
    double result = kEmptyWindow<mode>;
    if (first < end) [[likely]] {
      if (first >= split) [[unlikely]]
        start_segment();
      const double s = suffix[first - base];
      const double joined = later_or_earlier<mode>(back, s);
      result = first < nan_end ? s : joined;
    }
    out.emit(i, result, end);
    // The common case in a run: each next sample moves the window's ends by one sample each,
    // or, while the window fills up or drains at the trace's ends, one of them; no NaN enters, no
    // suffix pass is due and no result waits. All the tests of a step are joined into one branch
    // and the result goes straight over the value, which has entered.
    if (!out.caught_up(i + 1) || end <= i || first >= end || first < nan_end || !open) continue;
    if (end == m) {
      i += run.template operator()<false, true>(i);
    } else if (!(((t[i + 1] + window.lo) - limits::kTimeSlack) > t[first])) {
      i += run.template operator()<true, false>(i);
    } else {
      for (;;) {
        i += run.template operator()<true, true>(i);
        // The run ends where the next sample starts a new segment; when that sample too moves
        // both ends by one, its suffix pass is made here and the run goes on.
        if (first + 1 != split || end + 1 >= m || end - split >= stash_size || i + 1 >= m) break;
        const double time = t[i + 1];
        const double next_upper = (time + window.hi) + limits::kTimeSlack;
        const double next_lower = (time + window.lo) - limits::kTimeSlack;
        const double x = v[end];
        if (!((t[end] <= next_upper) & !(t[end + 1] <= next_upper) & (next_lower > t[first]) &
              !(next_lower > t[first + 1]) & (x == x)))
          break;
        stash[end - split] = x;
        ++i;
        ++end;
        ++first;
        start_segment();
        v[i] = suffix[first - base];  // nothing has entered since the split
      }
    }
    out.caught_up_to(i + 1);
  }
  out.release(m, m);
}

}  // namespace

void window_extremum(std::span<double> values, std::span<const double> times, WindowOffsets window,
                     Extremum mode, WindowScratch& scratch) {
  if (mode == Extremum::Min)
    split_extremum<Extremum::Min>(values, times, window, scratch);
  else
    split_extremum<Extremum::Max>(values, times, window, scratch);
}

}  // namespace tolvar
