#include "util/worker_start.hpp"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <pthread.h>
#include <sys/mman.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/limits.hpp"

namespace tolvar {

namespace {

// Address space held back while it lives, or none when even that is not there.
class HeldBack {
 public:
  explicit HeldBack(std::size_t bytes)
      : bytes_(bytes),
        at_(mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~HeldBack() {
    if (held()) munmap(at_, bytes_);
  }
  HeldBack(const HeldBack&) = delete;
  HeldBack& operator=(const HeldBack&) = delete;
  bool held() const { return at_ != MAP_FAILED; }

 private:
  std::size_t bytes_;
  void* at_;
};

// Whether a thread with a worker's stack can start now, with room left for what a worker
// allocates as it starts. The thread ends at once; the C library keeps its stack for the next
// thread of that size, which is the library's worker.
bool one_more_fits(const pthread_attr_t& worker_attributes) {
  const HeldBack starting(limits::kWorkerStartBytes);
  if (!starting.held()) return false;
  pthread_t thread;
  if (pthread_create(
          &thread, &worker_attributes, [](void*) -> void* { return nullptr; }, nullptr) != 0)
    return false;
  pthread_join(thread, nullptr);
  return true;
}

// The workers that have come, each of which waits in its slot until the starting is over, so
// that the next worker the library starts is a new thread and not one that came before.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable came_one, ended;  // apart, so that a worker's coming wakes no other
  std::size_t came = 0;
  bool over = false;

  void come_and_wait() {
    std::unique_lock lock(mutex);
    ++came;
    came_one.notify_one();  // the starting thread is the only one waiting on it
    ended.wait(lock, [&] { return over; });
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return came_one.wait_for(lock, std::chrono::nanoseconds(limits::kPoolStartWaitNs),
                             [&] { return came >= count; });
  }
  void end() {
    std::lock_guard lock(mutex);
    over = true;
    ended.notify_all();
  }
};

// Allows one more worker at a time while one more fits, and waits for each to come. A worker
// that does not come in time (the library gives the arena fewer) ends the starting.
std::size_t start_one_at_a_time(std::unique_ptr<tbb::global_control>& parallelism,
                                std::unique_ptr<tbb::global_control>& allowed, std::size_t wanted,
                                Arrivals& arrivals) {
  std::size_t started = 0;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, limits::kWorkerStackBytes) == 0) {
      // Without room for the loops' own memory, workers would only take it from them.
      const HeldBack headroom(limits::kPoolHeadroomBytes);
      while (headroom.held() && started < wanted && one_more_fits(attributes)) {
        allowed = std::make_unique<tbb::global_control>(
            tbb::global_control::max_allowed_parallelism, started + 2);
        if (!arrivals.wait_for(started + 1)) break;
        ++started;
      }
    }
    pthread_attr_destroy(&attributes);
  }
  parallelism = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      started + 1);
  return started;
}

}  // namespace

std::size_t start_workers(tbb::task_arena& arena, std::unique_ptr<tbb::global_control>& parallelism,
                          std::size_t wanted) {
  Arrivals arrivals;
  std::size_t started = 0;
  bool starting_done = false;
  const std::thread::id caller = std::this_thread::get_id();
  // No worker until one is known to fit; the work below would otherwise have the library start
  // as many as `parallelism` allows at once.
  auto allowed =
      std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  // One slot for each worker and the caller: the caller's slot does the starting while the
  // workers take the others.
  arena.execute([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, wanted + 1, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
          if (std::this_thread::get_id() != caller) return arrivals.come_and_wait();
          if (starting_done) return;
          starting_done = true;
          try {
            started = start_one_at_a_time(parallelism, allowed, wanted, arrivals);
          } catch (...) {
            arrivals.end();  // or the workers would wait in their slots for ever
            throw;
          }
          arrivals.end();
        },
        tbb::simple_partitioner());
  });
  return started;
}

}  // namespace tolvar
