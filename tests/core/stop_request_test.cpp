#include "util/stop_request.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "util/sample_loop.hpp"
#include "util/worker_pool.hpp"

namespace tolvar {
namespace {

using Clock = std::chrono::steady_clock;

// A check that counts its runs, records the thread it ran on, and says stop from its
// `stop_at`th run on.
struct CountingCheck {
  std::atomic<int> runs{0};
  int stop_at = 1 << 30;
  std::thread::id ran_on;
  const StopCheck check{&CountingCheck::test, this};

  static bool test(void* context) {
    auto* self = static_cast<CountingCheck*>(context);
    self->ran_on = std::this_thread::get_id();
    return ++self->runs >= self->stop_at;
  }
};

TEST(StopRequest, TheInstallingThreadChecksAtMostOnceAnInterval) {
  EXPECT_FALSE(stop_requested());  // no request: nothing asks anyone
  CountingCheck counting;
  StopRequest request(counting.check);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(250);
  while (Clock::now() < end) EXPECT_FALSE(stop_requested());
  // At once, then every 100 ms: three runs, four at most on a slow machine's clock edges.
  EXPECT_GE(counting.runs.load(), 2);
  EXPECT_LE(counting.runs.load(), 4);
  EXPECT_EQ(counting.ran_on, std::this_thread::get_id());
  EXPECT_FALSE(request.raised());
}

TEST(StopRequest, OnceRaisedEveryThreadWorkingForItSeesIt) {
  CountingCheck counting;
  counting.stop_at = 1;
  StopRequest request(counting.check);
  bool seen_before = true, seen_after = false;
  std::thread worker([&] {
    WorkingFor working(&request);
    seen_before = stop_requested();  // a worker only reads the answer; none yet
  });
  worker.join();
  EXPECT_TRUE(stop_requested());
  EXPECT_TRUE(stop_requested());  // and it stays so, without asking again
  EXPECT_EQ(counting.runs.load(), 1);
  std::thread late_worker([&] {
    WorkingFor working(&request);
    seen_after = stop_requested();
  });
  late_worker.join();
  EXPECT_FALSE(seen_before);
  EXPECT_TRUE(seen_after);
  EXPECT_TRUE(installed_stop_raised());
  EXPECT_EQ(poll_stop().error().kind(), ErrorKind::Stopped);
}

TEST(StopRequest, AnInnerRequestHidesTheOuterOneWhileItLives) {
  CountingCheck outer_check, inner_check;
  inner_check.stop_at = 1;
  StopRequest outer(outer_check.check);
  {
    StopRequest inner(inner_check.check);
    EXPECT_TRUE(stop_requested());
  }
  EXPECT_FALSE(installed_stop_raised());
  EXPECT_FALSE(stop_requested());
  EXPECT_EQ(outer_check.runs.load(), 1);
}

// The calling thread runs its own tasks at once and then waits for workers that run until the
// call is stopped: it must keep checking while it waits, or the loop never ends.
TEST(StopRequest, ALoopEndsWhenTheWaitingCallerIsAskedToStop) {
  if (worker_count() < 2) GTEST_SKIP() << "needs a worker besides the calling thread";
  CountingCheck counting;
  counting.stop_at = 3;  // at once, 100 ms and 200 ms
  StopRequest request(counting.check);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_workers{0};
  run_tasks(64, [&](std::size_t, StopFlag&) {
    if (std::this_thread::get_id() == caller) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // time for workers to join
      return;
    }
    ++on_workers;
    while (!stop_requested()) std::this_thread::yield();
  });
  EXPECT_GT(on_workers.load(), 0);
  EXPECT_TRUE(request.raised());
  EXPECT_EQ(counting.ran_on, caller);
}

// Sample 100 fails late in time, sample 9000 at once: the error is sample 100's, as it would
// be on one thread. Without threads to race, the slow failure is simply the first one met.
TEST(SampleLoop, TheLowestFailingSampleGivesTheError) {
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto values = sample_values<double>(
        10000, "{} values", [] { return 0; },
        [](int, std::uint64_t i) -> Result<double> {
          if (i == 100) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return fail(EngineError::transpile("sample 100"));
          }
          if (i == 9000 || i == 5000) return fail(EngineError::transpile("a later sample"));
          return double(i);
        });
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().message(), "could not transpile to a GPU shader: sample 100");
  }
  const auto all = sample_values<double>(
      1000, "{} values", [] { return 0; },
      [](int, std::uint64_t i) -> Result<double> { return double(i); });
  ASSERT_TRUE(all);
  for (std::uint64_t i = 0; i < all->size(); ++i) EXPECT_EQ((*all)[i], double(i));
}

TEST(SampleLoop, AStoppedLoopEndsWithTheStoppedError) {
  CountingCheck counting;
  counting.stop_at = 1;
  StopRequest request(counting.check);
  ASSERT_TRUE(stop_requested());  // raised before the loop starts, so no sample runs
  std::atomic<std::uint64_t> ran{0};
  const auto counts = map_sample_ranges<std::uint64_t>(1'000'000, [&](TaskSamples& samples) {
    std::uint64_t k = 0;
    for (std::uint64_t i : samples) k += i, ++ran;
    return k;
  });
  ASSERT_FALSE(counts);
  EXPECT_EQ(counts.error().kind(), ErrorKind::Stopped);
  EXPECT_EQ(ran.load(), 0u);
}

}  // namespace
}  // namespace tolvar
