#include "util/worker_pool.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "util/limits.hpp"
#include "util/stop_request.hpp"
#include "util/worker_start.hpp"

namespace tolvar {

namespace {

// Ranges per thread, and the fewest indices a range is given when there are few.
constexpr std::uint64_t kRangesPerWorker = 8;
constexpr std::uint64_t kMinRangeLength = 16;

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return std::size_t(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// TOLVAR_NUM_THREADS when it is a positive decimal integer and nothing else; any other text
// (empty, signed, fractional, with spaces) is ignored rather than guessed at.
std::size_t configured_threads() {
  const char* text = std::getenv("TOLVAR_NUM_THREADS");
  if (text && *text) {
    const char* end = text + std::strlen(text);
    std::uint64_t value = 0;
    auto [stop, error] = std::from_chars(text, end, value);
    if (error == std::errc() && stop == end && value > 0)
      return std::size_t(std::min<std::uint64_t>(value, limits::kMaxWorkerThreads));
    if (error == std::errc::result_out_of_range) return limits::kMaxWorkerThreads;
  }
  return std::min(usable_processors(), limits::kMaxWorkerThreads);
}

// One loop, shared by its caller and the library's workers: whichever thread comes next takes
// the lowest task not taken yet. On the heap and kept by the workers' share, which may still
// look for tasks after the caller has returned; past the last task it touches nothing else.
struct Job {
  Job(std::size_t count, TaskFunction function, void* context, StopRequest* request)
      : count(count), function(function), context(context), request(request), failures(count) {}

  const std::size_t count;
  const TaskFunction function;
  void* const context;
  StopRequest* const request;  // of the call that started the loop
  StopFlag stop;
  std::vector<std::exception_ptr> failures;
  std::atomic<std::size_t> next{0}, done{0};
  std::mutex mutex;  // for all_done alone
  std::condition_variable all_done;

  // Runs the next task; false when none is left.
  bool run_next() noexcept {
    const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
    if (k >= count) return false;
    try {
      function(context, k, stop);
    } catch (...) {
      failures[k] = std::current_exception();
      stop.set();
    }
    if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
      std::lock_guard lock(mutex);
      all_done.notify_all();
    }
    return true;
  }
  bool finished() const { return done.load(std::memory_order_acquire) == count; }
};

// The workers' share: one slot per task over the library's threads. Should the library fail to
// spread it (memory for its own tasks), the caller takes what no worker took.
void run_on_workers(const std::shared_ptr<Job>& job) noexcept {
  try {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, job->count, 1),
        [&](const tbb::blocked_range<std::size_t>& slots) {
          WorkingFor working(job->request);
          for (std::size_t slot = slots.begin(); slot != slots.end(); ++slot)
            if (!job->run_next()) return;
        },
        tbb::simple_partitioner());
  } catch (...) {
  }
}

// The caller's share: tasks until none is left, then the wait for those the workers run. It asks
// whether the call is to stop between its tasks and every interval while it waits, so a request
// is seen while the workers run long ranges: they see it too and end early.
void run_and_wait(Job& job, bool shared) {
  while (job.run_next()) (void)stop_requested();
  if (!shared) return;
  const auto interval = std::chrono::nanoseconds(limits::kStopCheckIntervalNs);
  std::unique_lock lock(job.mutex);
  while (!job.all_done.wait_for(lock, interval, [&] { return job.finished(); })) {
    lock.unlock();  // the check may run a signal handler, which may start a loop of its own
    (void)stop_requested();
    lock.lock();
  }
}

// The pool's state, under `mutex`, which is held only to build the pool, hand a loop to the
// workers or take them back, and across a fork; never while tasks run. Never destroyed: a loop
// may still run while the process exits.
struct Pool {
  std::mutex mutex;
  bool built = false;
  std::size_t threads = 1;  // the calling thread and the workers that can start
  bool busy = false;        // a loop has the workers
  // Set in a child forked while the parent's workers could not be stopped: the library's state
  // there may wait for threads that do not exist, so loops run on the calling thread alone.
  bool library_unsafe = false;
  bool workers_left_running = false;  // from before a fork until after it
  tbb::task_scheduler_handle scheduler;
  std::unique_ptr<tbb::global_control> parallelism, stack_size;
  std::unique_ptr<tbb::task_arena> arena;
};

Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

// Stops the library's workers and waits for them (they finish the loop they run first); false
// when something else in the process keeps them alive.
bool stop_library(Pool& p) {
  p.arena.reset();
  p.parallelism.reset();
  p.stack_size.reset();
  return !p.scheduler || tbb::finalize(p.scheduler, std::nothrow);
}

// Before a fork: stop the workers, so that the child inherits no half-running library.
void before_fork() {
  Pool& p = pool();
  p.mutex.lock();
  p.workers_left_running = !stop_library(p);
  p.built = false;
}
// After it, either side builds the pool again on first use.
void after_fork_in_parent() {
  Pool& p = pool();
  p.workers_left_running = false;
  p.mutex.unlock();
}
// The child makes its lock anew, as nothing else in it can hold the lock; no loop of the child
// has the workers, whichever thread of the parent had them.
void after_fork_in_child() {
  Pool& p = pool();
  std::construct_at(&p.mutex);
  if (p.workers_left_running) p.library_unsafe = true;
  p.workers_left_running = false;
  p.busy = false;
}

void build(Pool& p) {
  static std::once_flag fork_handlers;
  std::call_once(fork_handlers,
                 [] { pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child); });
  const std::size_t wanted = configured_threads();
  p.threads = 1;
  if (wanted > 1 && !p.library_unsafe) {
    p.scheduler = tbb::task_scheduler_handle(tbb::attach{});
    // Made while all the wanted threads are allowed, which sets how many the library admits.
    p.parallelism =
        std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted);
    p.stack_size = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size,
                                                         limits::kWorkerStackBytes);
    p.arena = std::make_unique<tbb::task_arena>(int(wanted));
    p.arena->initialize();
    p.threads = 1 + start_workers(*p.arena, p.parallelism, wanted - 1);
    // An arena without workers would still have the library start one for the loops handed to
    // it; loops run on the calling thread instead.
    if (p.threads == 1) (void)stop_library(p);
  }
  p.built = true;
}

std::unique_lock<std::mutex> lock_built_pool(Pool& p) {
  std::unique_lock lock(p.mutex);
  if (!p.built) build(p);
  return lock;
}

}  // namespace

std::size_t worker_count() {
  Pool& p = pool();
  auto lock = lock_built_pool(p);
  return p.threads;
}

std::vector<IndexRange> split_indices(std::uint64_t n, std::size_t workers) {
  if (n == 0) return {};
  const std::uint64_t by_length = n / kMinRangeLength + (n % kMinRangeLength != 0);
  // One thread has no one to balance against: one range, one set-up.
  const std::uint64_t count =
      workers <= 1 ? 1
                   : std::max<std::uint64_t>(
                         1, std::min<std::uint64_t>(workers * kRangesPerWorker, by_length));
  std::vector<IndexRange> ranges;
  ranges.reserve(count);
  const std::uint64_t base = n / count, longer = n % count;
  std::uint64_t begin = 0;
  for (std::uint64_t r = 0; r < count; ++r) {
    const std::uint64_t end = begin + base + (r < longer ? 1 : 0);
    ranges.push_back({begin, end});
    begin = end;
  }
  return ranges;
}

void run_tasks(std::size_t count, TaskFunction function, void* context) {
  const auto job = std::make_shared<Job>(count, function, context, current_stop_request());
  Pool& p = pool();
  bool shared = false;
  {
    auto lock = lock_built_pool(p);
    // One loop at a time has the workers; a loop started meanwhile (by a task, another thread,
    // or a signal handler while this thread waits) runs on its own thread.
    if (count > 1 && p.arena && !p.busy) {
      p.arena->enqueue([job] { run_on_workers(job); });
      shared = p.busy = true;
    }
  }
  run_and_wait(*job, shared);
  if (shared) {
    std::lock_guard lock(p.mutex);
    p.busy = false;
  }
  for (const std::exception_ptr& failure : job->failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvar
