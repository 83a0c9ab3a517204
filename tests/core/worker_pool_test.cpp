#include "util/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "util/limits.hpp"

namespace tolvar {
namespace {

TEST(WorkerPool, RangesCoverTheIndicesInOrder) {
  const struct {
    std::uint64_t n;
    std::size_t workers;
  } cases[] = {{1, 1},     {1, 8},     {15, 8},    {17, 8},
               {10000, 1}, {10000, 8}, {10001, 3}, {~std::uint64_t(0), 4}};
  for (const auto& c : cases) {
    const std::vector<IndexRange> ranges = split_indices(c.n, c.workers);
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.size(), c.workers * 8);
    std::uint64_t next = 0;
    for (const IndexRange& range : ranges) {
      EXPECT_EQ(range.begin, next);
      EXPECT_LT(range.begin, range.end);
      next = range.end;
    }
    EXPECT_EQ(next, c.n);
  }
  EXPECT_TRUE(split_indices(0, 4).empty());
  EXPECT_EQ(split_indices(10000, 1).size(), 1u);
}

TEST(WorkerPool, EveryTaskRunsOnce) {
  std::vector<std::atomic<int>> runs(1000);
  run_tasks(runs.size(), [&](std::size_t k, StopFlag&) { ++runs[k]; });
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

  const auto sums = map_index_ranges<std::uint64_t>(100000, [](IndexRange r, StopFlag&) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = r.begin; i < r.end; ++i) sum += i;
    return sum;
  });
  EXPECT_EQ(std::accumulate(sums.begin(), sums.end(), std::uint64_t(0)), 99999ull * 100000 / 2);
}

// A throwing task stops the others and its exception (the lowest task's, when several throw)
// reaches the caller, allocation failures included.
TEST(WorkerPool, ExceptionsInTasksReachTheCaller) {
  std::atomic<int> after_stop{0};
  auto failing = [&](std::size_t k, StopFlag& stop) {
    if (k == 3) throw std::bad_alloc();
    if (k == 40) throw std::runtime_error("task 40");
    if (stop.is_set()) ++after_stop;
  };
  EXPECT_THROW(run_tasks(64, failing), std::bad_alloc);
  EXPECT_THROW(run_tasks(1, [](std::size_t, StopFlag&) { throw std::runtime_error("one"); }),
               std::runtime_error);
  // The pool is usable after a failed loop.
  std::atomic<int> count{0};
  run_tasks(64, [&](std::size_t, StopFlag&) { ++count; });
  EXPECT_EQ(count.load(), 64);
}

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? std::size_t(CPU_COUNT(&set)) : 0;
}

// Runs `child` in a forked process that must end within a minute with exit code 0.
template <class Child>
void expect_child_succeeds(Child child) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(60);  // a hung pool ends the child by a signal instead of hanging the test
    _exit(child() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::uint64_t sum_of_indices(std::uint64_t n) {
  const auto sums = map_index_ranges<std::uint64_t>(n, [](IndexRange r, StopFlag&) {
    std::uint64_t sum = 0;
    for (std::uint64_t i = r.begin; i < r.end; ++i) sum += i;
    return sum;
  });
  return std::accumulate(sums.begin(), sums.end(), std::uint64_t(0));
}

// The pool is built again in a child forked after it ran (and in the parent after the fork),
// reading TOLVAR_NUM_THREADS again.
TEST(WorkerPool, ForkedChildrenBuildThePoolAgain) {
  ASSERT_EQ(sum_of_indices(50000), 49999ull * 50000 / 2);
  const struct {
    const char* setting;
    std::size_t expected;  // 0: the processors this process may use
  } cases[] = {{"3", 3},
               {"1", 1},
               {"0", 0},
               {"-2", 0},
               {"2x", 0},
               {"", 0},
               {"99999999999999999999999", limits::kMaxWorkerThreads}};
  for (const auto& c : cases) {
    expect_child_succeeds([&] {
      setenv("TOLVAR_NUM_THREADS", c.setting, 1);
      const std::size_t threads = worker_count();
      unsetenv("TOLVAR_NUM_THREADS");
      const std::size_t expected = c.expected ? c.expected : usable_processors();
      return threads == expected && sum_of_indices(50000) == 49999ull * 50000 / 2;
    });
  }
  // A grandchild too, and the parent itself.
  expect_child_succeeds([] {
    sum_of_indices(1000);
    const pid_t pid = fork();
    if (pid == 0) _exit(sum_of_indices(50000) == 49999ull * 50000 / 2 ? 0 : 1);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  });
  EXPECT_EQ(sum_of_indices(50000), 49999ull * 50000 / 2);
}

}  // namespace
}  // namespace tolvar
