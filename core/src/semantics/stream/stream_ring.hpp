#pragma once
// The buffers of stream nodes: a ring that starts at a capacity chosen from the window's length
// and doubles when a push finds it full, and the monotone window built on it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvar {

// How a node sizes its buffers at the start. A lone monitor makes room for fast streams; the
// many copies of one formula in a particle cloud start compact, so that n copies do not reserve
// n times that room and their live samples stay close together in memory.
enum class BufferSizing : std::uint8_t { ByWindow, Compact };

// The starting capacity of a buffer over a window x time units long: about 256 samples per time
// unit, at least 16 and at most 4096; 16 when x is not a positive finite length, or for compact
// buffers. Faster sample rates grow the buffer by doubling.
inline std::size_t window_capacity(double x, BufferSizing sizing = BufferSizing::ByWindow) {
  if (sizing == BufferSizing::Compact || !(x > 0) || !std::isfinite(x)) return 16;
  const double wanted = std::ceil(256 * x);
  return wanted < 16 ? 16 : wanted > 4096 ? 4096 : static_cast<std::size_t>(wanted);
}

// A double-ended queue in a ring, oldest at the front. It never shrinks (a reset keeps the
// grown storage) and grows only when a push finds it full, so a long run allocates rarely.
template <class T>
class StreamRing {
 public:
  explicit StreamRing(std::size_t capacity = 0) : ring_(capacity) {}

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  std::size_t capacity() const { return ring_.size(); }
  std::size_t bytes() const { return ring_.size() * sizeof(T); }

  // The k-th entry from the front.
  T& operator[](std::size_t k) { return ring_[wrap(head_ + k)]; }
  const T& operator[](std::size_t k) const { return ring_[wrap(head_ + k)]; }
  T& front() { return ring_[head_]; }
  const T& front() const { return ring_[head_]; }
  T& back() { return (*this)[count_ - 1]; }
  const T& back() const { return (*this)[count_ - 1]; }

  void push_back(const T& entry) {
    if (count_ == ring_.size()) grow();
    ring_[wrap(head_ + count_)] = entry;
    ++count_;
  }
  void pop_front() {
    head_ = wrap(head_ + 1);
    --count_;
  }
  void pop_back() { --count_; }
  void clear() { head_ = count_ = 0; }

 private:
  // head_ + k stays below twice the capacity, so one subtraction wraps it.
  std::size_t wrap(std::size_t at) const { return at >= ring_.size() ? at - ring_.size() : at; }

  [[gnu::noinline]] void grow() {
    std::vector<T> bigger(ring_.size() * 2 > 4 ? ring_.size() * 2 : 4);
    for (std::size_t k = 0; k < count_; ++k) bigger[k] = (*this)[k];
    ring_ = std::move(bigger);
    head_ = 0;
  }

  std::vector<T> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// (time, value) pairs of which the front value is the minimum (or maximum) of every value pushed
// since the front pair's time: a push drops the pairs at the back that it outdoes, and a NaN
// (in time or value) is not pushed at all.
class MonotoneWindow {
 public:
  explicit MonotoneWindow(std::size_t capacity) : pairs_(capacity) {}

  void push_min(double time, double value) {
    if (std::isnan(time) || std::isnan(value)) return;
    while (!pairs_.empty() && value <= pairs_.back().value) pairs_.pop_back();
    pairs_.push_back({time, value});
  }
  void push_max(double time, double value) {
    if (std::isnan(time) || std::isnan(value)) return;
    while (!pairs_.empty() && value >= pairs_.back().value) pairs_.pop_back();
    pairs_.push_back({time, value});
  }

  // Drops the front pairs older than `time`.
  void evict_before(double time) {
    while (!pairs_.empty() && pairs_.front().time < time) pairs_.pop_front();
  }
  // Drops the front pairs no newer than `time`.
  void evict_through(double time) {
    while (!pairs_.empty() && pairs_.front().time <= time) pairs_.pop_front();
  }

  bool empty() const { return pairs_.empty(); }
  double front_value() const { return pairs_.front().value; }
  double front_or(double identity) const { return pairs_.empty() ? identity : front_value(); }
  void clear() { pairs_.clear(); }
  std::size_t capacity() const { return pairs_.capacity(); }
  std::size_t bytes() const { return pairs_.bytes(); }

 private:
  struct Pair {
    double time;
    double value;
  };
  StreamRing<Pair> pairs_;
};

}  // namespace tolvar
