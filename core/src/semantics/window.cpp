#include "semantics/window.hpp"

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
void window_extremum_in(std::span<const double> v, std::span<const double> t,
                        WindowOffsets window, std::span<double> out, IndexQueue& queue) {
  constexpr double empty = mode == Extremum::Min ? std::numeric_limits<double>::infinity()
                                                 : -std::numeric_limits<double>::infinity();
  // The comparison that lets a new value evict the back: it is false for NaN on either side.
  auto evicts = [](double incoming, double back) {
    return mode == Extremum::Min ? incoming <= back : incoming >= back;
  };
  const std::size_t m = v.size();
  queue.clear();
  std::size_t p = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const double upper = (t[i] + window.hi) + limits::kTimeSlack;
    for (; p < m && t[p] <= upper; ++p) {
      const double incoming = v[p];
      while (!queue.empty() && evicts(incoming, v[queue.back()])) queue.pop_back();
      queue.push_back(p);
    }
    const double lower = (t[i] + window.lo) - limits::kTimeSlack;
    while (!queue.empty() && lower > t[queue.front()]) queue.pop_front();
    out[i] = queue.empty() ? empty : v[queue.front()];
  }
}

}  // namespace

void window_extremum(std::span<const double> values, std::span<const double> times,
                     WindowOffsets window, Extremum mode, std::span<double> out,
                     IndexQueue& queue) {
  if (mode == Extremum::Min)
    window_extremum_in<Extremum::Min>(values, times, window, out, queue);
  else
    window_extremum_in<Extremum::Max>(values, times, window, out, queue);
}

}  // namespace tolvar
