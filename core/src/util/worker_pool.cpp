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
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include "util/limits.hpp"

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

// The pool's state. Loops hold `mutex` shared while they run; building the pool and forking
// hold it alone, so a fork never stops workers in the middle of a loop. Never destroyed: a
// loop may still run while the process exits.
struct Pool {
  std::shared_mutex mutex;
  bool built = false;
  std::size_t threads = 1;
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

// Before a fork: stop the workers and wait for them, so that the child inherits no
// half-running library; finalizing fails only when something else in the process keeps the
// library's workers alive.
void before_fork() {
  Pool& p = pool();
  p.mutex.lock();
  if (p.arena) {
    p.arena.reset();
    p.parallelism.reset();
    p.stack_size.reset();
    p.workers_left_running = !tbb::finalize(p.scheduler, std::nothrow);
  }
  p.built = false;
}
// After it, either side builds the pool again on first use.
void after_fork_in_parent() {
  Pool& p = pool();
  p.workers_left_running = false;
  p.mutex.unlock();
}
// The child's one thread has another thread id than the one that took the lock, which a
// read-write lock would take for a reader's unlock; the lock is made anew instead, as nothing
// else in the child can hold it.
void after_fork_in_child() {
  Pool& p = pool();
  if (p.workers_left_running) p.library_unsafe = true;
  p.workers_left_running = false;
  std::construct_at(&p.mutex);
}

void build(Pool& p) {
  static std::once_flag fork_handlers;
  std::call_once(fork_handlers,
                 [] { pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child); });
  p.threads = configured_threads();
  if (p.threads > 1 && !p.library_unsafe) {
    p.scheduler = tbb::task_scheduler_handle(tbb::attach{});
    p.parallelism = std::make_unique<tbb::global_control>(
        tbb::global_control::max_allowed_parallelism, p.threads);
    p.stack_size = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size,
                                                         limits::kWorkerStackBytes);
    p.arena = std::make_unique<tbb::task_arena>(int(p.threads));
    p.arena->initialize();
  }
  p.built = true;
}

// A shared hold on a built pool.
std::shared_lock<std::shared_mutex> hold_built_pool(Pool& p) {
  std::shared_lock held(p.mutex);
  while (!p.built) {
    held.unlock();
    {
      std::unique_lock alone(p.mutex);
      if (!p.built) build(p);
    }
    held.lock();
  }
  return held;
}

struct TaskRun {
  TaskFunction function;
  void* context;
  StopFlag stop;
  std::vector<std::exception_ptr> failures;

  void run(std::size_t k) noexcept {
    try {
      function(context, k, stop);
    } catch (...) {
      failures[k] = std::current_exception();
      stop.set();
    }
  }
};

}  // namespace

std::size_t worker_count() {
  Pool& p = pool();
  auto held = hold_built_pool(p);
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
  TaskRun tasks{function, context, {}, std::vector<std::exception_ptr>(count)};
  Pool& p = pool();
  {
    auto held = hold_built_pool(p);
    if (count > 1 && p.arena) {
      p.arena->execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, 1),
            [&](const tbb::blocked_range<std::size_t>& r) {
              for (std::size_t k = r.begin(); k != r.end(); ++k) tasks.run(k);
            },
            tbb::simple_partitioner());
      });
    } else {
      for (std::size_t k = 0; k < count; ++k) tasks.run(k);
    }
  }
  for (const std::exception_ptr& failure : tasks.failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvar
