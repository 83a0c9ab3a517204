#pragma once
// Asks from loops over many cheap items (the samples of a trace, the breakpoints of a signal, the
// items of a result) whether the call is to stop (util/stop_request.hpp): once a block of items,
// so that a loop over tens of millions of them answers at once and the asks cost nothing
// measurable next to the work between them.
#include <cstddef>

#include "util/stop_request.hpp"

namespace tolvar {

// Items between two asks: microseconds of the cheapest loop, against an ask of tens of
// nanoseconds.
inline constexpr std::size_t kItemsBetweenStopAsks = 1024;

// At item i of such a loop: whether i ends a block and the call was asked to stop. A loop of
// fewer items than a block never asks, so a short call does not pay for the first ask's look at
// the clock and the signals.
inline bool stop_requested_at(std::size_t i) noexcept {
  return i % kItemsBetweenStopAsks == kItemsBetweenStopAsks - 1 && stop_requested();
}

// For loops whose items cost unequal work (a window of one sample or of the whole trace): asks
// once the work done since the last ask reaches a block.
class StopPacer {
 public:
  // After an item of `work` units (samples read, say): whether the call was asked to stop.
  bool stop_requested_after(std::size_t work) noexcept {
    done_ += work;
    if (done_ < kItemsBetweenStopAsks) return false;
    done_ = 0;
    return stop_requested();
  }

 private:
  std::size_t done_ = 0;
};

}  // namespace tolvar
