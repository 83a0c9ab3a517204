/*
 * Keeps the samples in a vector used as a circular array: head_ is the slot of the oldest sample,
 * and logical index i lives at slot (head_ + i) mod capacity, so pushes and pops move indices and
 * never shift data. Each push adds the value to mean_ and m2_ (the sum of squared deviations) by
 * Welford's update, and each eviction or pop removes it through forget, so reading the mean or
 * variance costs nothing.
 */
#include "signal/buffer.hpp"

#include <cmath>

#include "util/limits.hpp"
#include "util/memory_budget.hpp"

namespace tolvar {

Result<RingBuffer> RingBuffer::make(std::uint64_t capacity) {
  if (capacity == 0)
    return fail(EngineError::invalid_config("capacity must be at least 1", "ring buffer"));
  const std::size_t slots =
      buffer_elements({capacity}, sizeof(TimedSample), "a ring buffer of {} samples", capacity);
  return RingBuffer(std::vector<TimedSample>(slots, TimedSample{0, 0}));
}

void RingBuffer::forget(double value) {
  // Removing the only sample resets both sums to exactly zero instead of dividing by k = 0.
  if (count_ == 1) {
    mean_ = m2_ = 0;
  } else {
    const double k = static_cast<double>(count_ - 1);
    const double d = value - mean_;
    // The inverse of Welford's update: dropping x from n samples of mean M leaves mean M - (x -
    // M)/(n - 1). Example: {1, 3} has mean 2 and m2 2; dropping 3 gives d = 1, mean 1, and m2 -=
    // (3 - 1) * 1, leaving 0.
    const double mean = mean_ - d / k;
    m2_ -= (value - mean) * d;
    if (m2_ < 0) m2_ = 0;  // rounding can take it below zero; NaN stays
    mean_ = mean;
  }
  --count_;
}

Result<std::optional<TimedSample>> RingBuffer::push(double time, double value) {
  // Every check comes before any change, which is what lets a refused push leave the buffer as it
  // was.
  if (!std::isfinite(time)) return fail(EngineError::non_finite("time", time));
  if (!std::isfinite(value)) return fail(EngineError::non_finite("value", value));
  if (count_ > 0) {
    const double newest = (*this)[count_ - 1].time;
    if (newest + -limits::kTimeSlack > time)
      return fail(EngineError::non_increasing_time(newest, time));
  }
  std::optional<TimedSample> evicted;
  // Evicting first drops count_ to capacity - 1, so slot(count_) below is the slot just vacated:
  // with capacity 3 and head 0, head becomes 1 and slot(2) is 0.
  if (full()) {
    evicted = slots_[head_];
    head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
    forget(evicted->value);
  }
  slots_[slot(count_)] = {time, value};
  ++count_;
  // Pushing 5 into an empty buffer gives d = 5, mean 5, and m2 += (5 - 5) * 5, still 0.
  const double d = value - mean_;
  mean_ = d / static_cast<double>(count_) + mean_;
  m2_ += (value - mean_) * d;
  return evicted;
}

std::optional<TimedSample> RingBuffer::pop_front() {
  if (count_ == 0) return std::nullopt;
  const TimedSample oldest = slots_[head_];
  head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
  forget(oldest.value);
  return oldest;
}

std::optional<TimedSample> RingBuffer::pop_back() {
  if (count_ == 0) return std::nullopt;
  // head_ stays put; forget's decrement of count_ is what drops the newest.
  const TimedSample newest = (*this)[count_ - 1];
  forget(newest.value);
  return newest;
}

void RingBuffer::clear() {
  head_ = count_ = 0;
  mean_ = m2_ = 0;
}

std::optional<TimedSample> RingBuffer::get(std::size_t i) const {
  if (i >= count_) return std::nullopt;
  return (*this)[i];
}

std::optional<TimedSample> RingBuffer::back() const {
  if (count_ == 0) return std::nullopt;
  return (*this)[count_ - 1];
}

std::optional<double> RingBuffer::mean() const {
  if (count_ == 0) return std::nullopt;
  return mean_;
}

std::optional<double> RingBuffer::variance() const {
  if (count_ < 2) return std::nullopt;
  const double v = m2_ / (static_cast<double>(count_) - 1.0);
  return v > 0 ? v : 0.0;  // NaN gives 0 too
}

std::optional<double> RingBuffer::std_dev() const {
  std::optional<double> v = variance();
  if (!v) return std::nullopt;
  return std::sqrt(*v);
}

std::optional<double> RingBuffer::min() const {
  if (count_ == 0) return std::nullopt;
  double result = (*this)[0].value;
  // A NaN result gives way to the next value, since any comparison with NaN is false.
  for (std::size_t i = 1; i < count_; ++i)
    if (std::isnan(result) || (*this)[i].value < result) result = (*this)[i].value;
  return result;
}

std::optional<double> RingBuffer::max() const {
  if (count_ == 0) return std::nullopt;
  double result = (*this)[0].value;
  for (std::size_t i = 1; i < count_; ++i)
    if (std::isnan(result) || (*this)[i].value > result) result = (*this)[i].value;
  return result;
}

void RingBuffer::recompute_statistics() {
  if (count_ == 0) {
    mean_ = m2_ = 0;
    return;
  }
  double sum = 0;
  // Two passes, the mean first and then squared deviations from it, rebuild m2_ without the
  // rounding the running updates accumulate.
  for (std::size_t i = 0; i < count_; ++i) sum += (*this)[i].value;
  mean_ = sum / static_cast<double>(count_);
  m2_ = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const double d = (*this)[i].value - mean_;
    m2_ += d * d;
  }
}

std::optional<std::pair<double, double>> RingBuffer::time_range() const {
  if (count_ == 0) return std::nullopt;
  return std::pair{(*this)[0].time, (*this)[count_ - 1].time};
}

// The first logical index whose time is at least `time` - 1e-9 (count when none is).
std::size_t RingBuffer::first_not_before(double time) const {
  std::size_t lo = 0, hi = count_;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    // Index mid is skipped only when its time is more than the slack before `time`. Example: times
    // {1, 2, 3} and time 2 give 1.
    if (time + -limits::kTimeSlack > (*this)[mid].time)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::optional<double> RingBuffer::at_time(double time) const {
  const std::size_t lo = first_not_before(time);
  for (std::size_t candidate : {lo, lo - 1})  // lo - 1 wraps past count when lo is 0
    if (candidate < count_ && std::fabs((*this)[candidate].time - time) < limits::kTimeSlack)
      return (*this)[candidate].value;
  return std::nullopt;
}

std::optional<TimedSample> RingBuffer::closest_to_time(double time) const {
  if (count_ == 0) return std::nullopt;
  const std::size_t lo = first_not_before(time);
  if (lo == 0) return (*this)[0];
  if (lo == count_) return (*this)[count_ - 1];
  const TimedSample& before = (*this)[lo - 1];
  const TimedSample& after = (*this)[lo];
  // A tie goes to the earlier sample: times 1 and 3 with a query of 2 return the one at 1.
  return std::fabs(after.time - time) < std::fabs(before.time - time) ? after : before;
}

std::pair<std::size_t, std::size_t> RingBuffer::between(double start, double end) const {
  if (start > end || count_ == 0) return {0, 0};
  const std::size_t first = first_not_before(start);
  const double last_time = end + limits::kTimeSlack;
  std::size_t last = first;
  while (last < count_ && (*this)[last].time <= last_time) ++last;  // a NaN end takes nothing
  return {first, last};
}

}  // namespace tolvar
