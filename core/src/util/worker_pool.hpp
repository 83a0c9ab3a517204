#pragma once
// The process-wide pool of worker threads that ensemble loops run on (oneTBB), built on first
// use. A loop splits its index range into contiguous ranges, runs one task per range and
// combines the tasks' results in range order; as long as index i depends only on i (sample i
// draws from the generator of seed + i), no result depends on the number of threads or on the
// order the tasks ran in.
//
// The pool never ends the process: it asks the library for no more threads than can start when
// it is built (at least the calling thread), which changes how fast loops run, not what they
// give. The calling thread takes tasks too, and while it waits for the workers it keeps asking
// its stop request (util/stop_request.hpp), which the workers share, so a long loop can be
// stopped. A process that forks keeps working in the child: the workers are stopped before the
// fork and the pool is built again on first use on either side.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvar {

// The threads loops run on, the calling thread included: TOLVAR_NUM_THREADS when it holds a
// positive integer (at most limits::kMaxWorkerThreads), else the processors this process may
// run on, fewer when not all of them can start. Builds the pool if it is not built yet.
std::size_t worker_count();

struct IndexRange {
  std::uint64_t begin, end;  // [begin, end)
};

// [0, n) as contiguous ranges in increasing order, none empty, for `workers` threads: several
// ranges per thread, so that a slow thread on a busy machine does not hold the others up, but
// none so short that a task's set-up (a copy of the trace) outweighs its samples; one range for
// one thread.
std::vector<IndexRange> split_indices(std::uint64_t n, std::size_t workers);

// Cleared when a loop starts, set by a task that failed; tasks look at it before each index and
// stop once it is set.
class StopFlag {
 public:
  bool is_set() const { return set_.load(std::memory_order_relaxed); }
  void set() { set_.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> set_{false};
};

// Runs task(k, stop) for every k in [0, count) on the pool and waits for all of them; task k
// may run on any thread, the caller's included, and tasks are taken in increasing k. An
// exception escaping a task (an allocation failure among them) sets the stop flag and is kept;
// once every task has ended, the one of the lowest k is thrown again on the calling thread. A
// loop started while another has the workers (from a task, another thread or a signal handler)
// runs on its own thread alone.
using TaskFunction = void (*)(void* context, std::size_t k, StopFlag& stop);
void run_tasks(std::size_t count, TaskFunction function, void* context);

template <class Task>
void run_tasks(std::size_t count, Task&& task) {
  using Body = std::remove_reference_t<Task>;
  run_tasks(
      count,
      [](void* context, std::size_t k, StopFlag& stop) { (*static_cast<Body*>(context))(k, stop); },
      const_cast<void*>(static_cast<const void*>(&task)));
}

// The loop every ensemble uses: task(range, stop) -> R for each range of split_indices(n), the
// results in range order. R must be default-constructible.
template <class R, class Task>
std::vector<R> map_index_ranges(std::uint64_t n, Task&& task) {
  const std::vector<IndexRange> ranges = split_indices(n, worker_count());
  std::vector<R> results(ranges.size());
  run_tasks(ranges.size(),
            [&](std::size_t k, StopFlag& stop) { results[k] = task(ranges[k], stop); });
  return results;
}

}  // namespace tolvar
