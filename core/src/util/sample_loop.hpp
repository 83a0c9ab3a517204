#pragma once
// The one loop shape of every sampling check: samples 0 .. n - 1 split over the worker pool into
// contiguous ranges, each walked in increasing order by one task. It owns what every such loop
// must do alike:
// - the error reported is that of the lowest failing sample, whatever the threads or their
//   timing: a task stops before a sample above a failure already known, never before one below
//   it, so every sample below the lowest failure has run and the error depends on the seed alone;
// - a call asked to stop (util/stop_request.hpp) ends with EngineError::stopped();
// - what the loop keeps of every sample is asked for before any sample runs, so a count beyond
//   memory is refused at once (MemoryRefused) rather than after minutes of sampling, or by the
//   system ending the process once the pages are touched; the samples fill it as they run.
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "util/memory_budget.hpp"
#include "util/result.hpp"
#include "util/sample_values.hpp"
#include "util/stop_request.hpp"
#include "util/worker_pool.hpp"

namespace tolvar {

// The lowest failing sample seen so far and its error, shared by the tasks of one loop.
class LowestFailure {
 public:
  std::uint64_t index() const { return index_.load(std::memory_order_relaxed); }
  void record(std::uint64_t i, EngineError error) {
    std::lock_guard lock(mutex_);
    if (i >= index()) return;
    error_ = std::move(error);
    index_.store(i, std::memory_order_relaxed);
  }
  std::optional<EngineError> take() { return std::move(error_); }

 private:
  std::atomic<std::uint64_t> index_{std::numeric_limits<std::uint64_t>::max()};
  std::mutex mutex_;
  std::optional<EngineError> error_;
};

// The samples of one task, walked with a range-for that ends early once a lower sample has
// failed, another task threw, or the call is asked to stop. A sample that fails is reported
// with fail(i, error), after which the walk ends by itself.
class TaskSamples {
 public:
  TaskSamples(IndexRange range, LowestFailure& failures, const StopFlag& thrown)
      : range_(range), failures_(failures), thrown_(thrown) {}

  class Walk {
   public:
    Walk(TaskSamples& samples, std::uint64_t i) : samples_(samples), i_(i) {}
    std::uint64_t operator*() const { return i_; }
    Walk& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(std::default_sentinel_t) const { return samples_.goes_on(i_); }

   private:
    TaskSamples& samples_;
    std::uint64_t i_;
  };
  Walk begin() { return {*this, range_.begin}; }
  std::default_sentinel_t end() const { return {}; }

  void fail(std::uint64_t i, EngineError error) { failures_.record(i, std::move(error)); }

 private:
  bool goes_on(std::uint64_t i) const {
    return i < range_.end && i < failures_.index() && !thrown_.is_set() && !stop_requested();
  }

  IndexRange range_;
  LowestFailure& failures_;
  const StopFlag& thrown_;
};

// task(TaskSamples&) -> R for every range of [0, n), the results in range order; or the error
// of the lowest failing sample, or EngineError::stopped().
template <class R, class Task>
Result<std::vector<R>> map_sample_ranges(std::uint64_t n, Task&& task) {
  LowestFailure failures;
  std::vector<R> results = map_index_ranges<R>(n, [&](IndexRange range, StopFlag& thrown) {
    TaskSamples samples(range, failures, thrown);
    return task(samples);
  });
  // A stopped loop skipped samples, so a failure it met need not be the lowest one.
  if (stop_requested()) return fail(EngineError::stopped());
  if (std::optional<EngineError> error = failures.take()) return fail(std::move(*error));
  return results;
}

// The value of every sample in sample order: sample(state, i) -> Result<V>, with `state` made
// by start() once per task and reused from sample to sample (a copy of the trace, say). `what`
// names the values for a refusal, with {} for n ("an array of {} robustness values").
template <class V, class Start, class Sample>
Result<SampleValues<V>> sample_values(std::uint64_t n, fmt::format_string<std::uint64_t&> what,
                                      Start&& start, Sample&& sample) {
  SampleValues<V> values(buffer_elements({n}, sizeof(V), what, n));
  TRY(map_sample_ranges<bool>(n, [&](TaskSamples& samples) {
    auto state = start();
    for (std::uint64_t i : samples) {
      Result<V> value = sample(state, i);
      if (value)
        values[i] = *value;
      else
        samples.fail(i, std::move(value).error());
    }
    return true;
  }));
  return values;
}

}  // namespace tolvar
