#include "util/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "util/limits.hpp"
#include "util/stop_request.hpp"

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

// One loop: its tasks are taken in increasing order by whichever thread comes next.
struct Job {
  std::size_t count;
  TaskFunction function;
  void* context;
  StopRequest* request;  // of the call that started the loop
  StopFlag stop;
  std::vector<std::exception_ptr> failures;
  std::atomic<std::size_t> next{0};
  std::size_t workers_inside = 0;  // under the pool's mutex

  void run(std::size_t k) noexcept {
    try {
      function(context, k, stop);
    } catch (...) {
      failures[k] = std::current_exception();
      stop.set();
    }
  }
  void run_remaining() noexcept {
    for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) run(k);
  }
};

// The pool's state, under `mutex`: never destroyed, as a worker may still wait on it while the
// process exits. The mutex is held only to start threads and to hand a loop out or take it
// back, never while tasks run.
struct Pool {
  std::mutex mutex;
  std::condition_variable job_posted, worker_left;
  bool built = false;
  std::size_t threads = 1;  // the calling thread and the workers that started
  Job* job = nullptr;       // the loop running now
  std::uint64_t jobs_posted = 0;
};

Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

void* worker_main(void*) {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  std::uint64_t joined = 0;  // no loop yet: a worker that starts late joins the running one
  while (true) {
    p.job_posted.wait(lock, [&] { return p.job && p.jobs_posted != joined; });
    joined = p.jobs_posted;
    Job& job = *p.job;
    ++job.workers_inside;
    lock.unlock();
    {
      WorkingFor working(job.request);
      job.run_remaining();
    }
    lock.lock();
    if (--job.workers_inside == 0) p.worker_left.notify_all();
  }
}

// Starts up to `count` detached workers and returns how many started. A thread that cannot
// start (no address space for its stack, a limit on processes) ends the starting: the pool runs
// with those it has. Address space is held back meanwhile, so that the last thread to fit
// leaves room for the loops' own memory.
std::size_t start_workers(std::size_t count) {
  void* headroom = mmap(nullptr, limits::kPoolHeadroomBytes, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  pthread_attr_t attributes;
  std::size_t started = 0;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, limits::kWorkerStackBytes) == 0 &&
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0) {
      pthread_t thread;
      while (started < count && pthread_create(&thread, &attributes, &worker_main, nullptr) == 0)
        ++started;
    }
    pthread_attr_destroy(&attributes);
  }
  if (headroom != MAP_FAILED) munmap(headroom, limits::kPoolHeadroomBytes);
  return started;
}

// A child forked while the pool ran has none of its workers: it starts its own on first use.
// The lock is held across the fork so that the child never copies the pool half-changed; the
// child makes its lock and conditions anew, as their waiters did not come along.
void before_fork() { pool().mutex.lock(); }
void after_fork_in_parent() { pool().mutex.unlock(); }
void after_fork_in_child() {
  Pool& p = pool();
  std::construct_at(&p.mutex);
  std::construct_at(&p.job_posted);
  std::construct_at(&p.worker_left);
  p.built = false;
  p.threads = 1;
  p.job = nullptr;
}

void build(Pool& p) {
  static std::once_flag fork_handlers;
  std::call_once(fork_handlers,
                 [] { pthread_atfork(&before_fork, &after_fork_in_parent, &after_fork_in_child); });
  p.threads = 1 + start_workers(configured_threads() - 1);
  p.built = true;
}

std::unique_lock<std::mutex> lock_built_pool(Pool& p) {
  std::unique_lock lock(p.mutex);
  if (!p.built) build(p);
  return lock;
}

// Waits for the workers to leave `job`, asking meanwhile whether the call is to stop, so that
// a request is seen while the workers run long ranges: they see it too and end early.
void wait_for_workers(Pool& p, Job& job, std::unique_lock<std::mutex>& lock) {
  const auto interval = std::chrono::nanoseconds(limits::kStopCheckIntervalNs);
  while (job.workers_inside > 0) {
    if (p.worker_left.wait_for(lock, interval) == std::cv_status::no_timeout) continue;
    lock.unlock();  // the check may run a signal handler, which may start a loop of its own
    (void)stop_requested();
    lock.lock();
  }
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
  Job job{
      count, function, context, current_stop_request(), {}, std::vector<std::exception_ptr>(count)};
  Pool& p = pool();
  {
    auto lock = lock_built_pool(p);
    // One loop at a time has the workers; a loop started meanwhile (by another thread, or by a
    // signal handler while this thread waits) runs on its own thread.
    const bool shared = count > 1 && p.threads > 1 && !p.job;
    if (shared) {
      p.job = &job;
      ++p.jobs_posted;
      p.job_posted.notify_all();
    }
    lock.unlock();
    job.run_remaining();
    if (shared) {
      lock.lock();
      wait_for_workers(p, job, lock);
      p.job = nullptr;
    }
  }
  for (const std::exception_ptr& failure : job.failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tolvar
