#pragma once
// A fixed-capacity window over the most recent timed samples of one signal, with a running mean
// and variance kept up to date on every push and pop.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace tolvar {

struct TimedSample {
  double time;
  double value;
  friend bool operator==(const TimedSample&, const TimedSample&) = default;
};

class RingBuffer {
 public:
  // The storage is allocated once here; a capacity of 0 is refused, one beyond memory throws
  // MemoryRefused.
  static Result<RingBuffer> make(std::uint64_t capacity);

  // Appends a sample; when the buffer is full the oldest is evicted and returned. The time and
  // value must be finite, and the time at most 1e-9 before the newest; a refused push changes
  // nothing.
  Result<std::optional<TimedSample>> push(double time, double value);
  std::optional<TimedSample> pop_front();
  std::optional<TimedSample> pop_back();
  void clear();

  std::size_t size() const { return count_; }
  std::size_t capacity() const { return slots_.size(); }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == slots_.size(); }

  // Logical index 0 is the oldest sample.
  const TimedSample& operator[](std::size_t i) const { return slots_[slot(i)]; }
  std::optional<TimedSample> get(std::size_t i) const;
  std::optional<TimedSample> front() const { return get(0); }
  std::optional<TimedSample> back() const;

  std::optional<double> mean() const;
  std::optional<double> variance() const;  // of the sample, over count - 1
  std::optional<double> std_dev() const;
  std::optional<double> min() const;  // by a scan
  std::optional<double> max() const;
  // Replaces the running statistics, which drift by rounding, by two-pass ones.
  void recompute_statistics();

  // Time queries, each with a tolerance of 1e-9.
  std::optional<std::pair<double, double>> time_range() const;
  std::optional<double> at_time(double time) const;
  std::optional<TimedSample> closest_to_time(double time) const;
  // The logical indices [first, last) of the samples from `start` to `end`.
  std::pair<std::size_t, std::size_t> between(double start, double end) const;

 private:
  explicit RingBuffer(std::vector<TimedSample> slots) : slots_(std::move(slots)) {}

  std::size_t slot(std::size_t i) const { return (head_ + i) % slots_.size(); }
  std::size_t first_not_before(double time) const;
  void forget(double value);  // the downdate of the statistics when `value` leaves

  std::vector<TimedSample> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  double mean_ = 0;
  double m2_ = 0;
};

}  // namespace tolvar
