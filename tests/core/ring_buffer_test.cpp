/*
 * Tests for RingBuffer, a fixed-capacity buffer of timed samples. They cover eviction of the
 * oldest sample, empty results from statistics on too few samples, and push validation that
 * refuses bad input without changing the buffer. They also cover time lookups with a small
 * tolerance and half-open index ranges, and checks that recomputed statistics exactly equal a
 * two-pass calculation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "signal/buffer.hpp"

namespace tolvar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a buffer and pushes each sample, recording a test failure for any refused push; capacity
// 0 would make value() fail, since make refuses it.
RingBuffer filled(std::uint64_t capacity, std::vector<TimedSample> samples) {
  RingBuffer buffer = RingBuffer::make(capacity).value();
  for (const TimedSample& s : samples) EXPECT_TRUE(buffer.push(s.time, s.value).has_value());
  return buffer;
}

TEST(RingBuffer, CapacityAndEviction) {
  EXPECT_EQ(RingBuffer::make(0).error().message(),
            "invalid ring buffer configuration: capacity must be at least 1");
  RingBuffer one = RingBuffer::make(1).value();
  EXPECT_EQ(one.push(0, 5).value(), std::nullopt);
  // A full buffer's push returns the evicted oldest sample, so the mean afterwards covers only the
  // value 6.
  EXPECT_EQ(one.push(1, 6).value(), (TimedSample{0, 5}));
  EXPECT_EQ(one.mean(), 6);

  RingBuffer three = filled(3, {{0, 1}, {1, 2}, {2, 3}});
  EXPECT_EQ(three.mean(), 2);
  // Sample variance divides by n - 1: for {1, 2, 3} the squared deviations sum to 2, and 2 / 2
  // gives 1.
  EXPECT_EQ(three.variance(), 1);
  // After this push the buffer holds {2, 3, 4}, giving mean 3 and again variance 1.
  EXPECT_EQ(three.push(3, 4).value(), (TimedSample{0, 1}));
  EXPECT_EQ(three.mean(), 3);
  EXPECT_EQ(three.variance(), 1);
  EXPECT_EQ(three.std_dev(), 1);
  EXPECT_TRUE(three.full());
  // Logical order survives the wrap of the storage.
  std::vector<double> values;
  for (std::size_t i = 0; i < three.size(); ++i) values.push_back(three[i].value);
  EXPECT_EQ(values, (std::vector<double>{2, 3, 4}));
}

TEST(RingBuffer, StatisticsOfFewSamples) {
  RingBuffer buffer = RingBuffer::make(4).value();
  for (auto none : {buffer.mean(), buffer.variance(), buffer.min(), buffer.max()})
    EXPECT_EQ(none, std::nullopt);
  EXPECT_EQ(buffer.front(), std::nullopt);
  EXPECT_EQ(buffer.pop_front(), std::nullopt);
  EXPECT_EQ(buffer.pop_back(), std::nullopt);
  EXPECT_EQ(buffer.time_range(), std::nullopt);
  ASSERT_TRUE(buffer.push(0, 7).has_value());
  EXPECT_EQ(buffer.mean(), 7);
  // With one sample the n - 1 divisor is 0, so variance and std_dev have no value.
  EXPECT_EQ(buffer.variance(), std::nullopt);
  EXPECT_EQ(buffer.std_dev(), std::nullopt);
}

TEST(RingBuffer, PushChecksBeforeChangingAnything) {
  RingBuffer buffer = filled(3, {{1, 1}});
  const struct {
    double time, value;
    const char* message;
  } refused[] = {
      {kNaN, 1, "a trace time was not finite: NaN"},
      {2, std::numeric_limits<double>::infinity(), "a trace value was not finite: inf"},
      {1 - 2e-9, 1, "trace times must strictly increase, but time 0.999999998 does not follow 1"},
  };
  // Each refusal must leave the single sample {1, 1} in place.
  for (const auto& r : refused) {
    EXPECT_EQ(buffer.push(r.time, r.value).error().message(), r.message);
    EXPECT_EQ(buffer.size(), 1u);
    EXPECT_EQ(buffer.mean(), 1);
  }
  EXPECT_TRUE(buffer.push(1, 2).has_value());          // equal times pass
  // Times 2e-9 earlier are refused while 5e-10 earlier pass, so the allowed backward step lies
  // between the two.
  EXPECT_TRUE(buffer.push(1 - 5e-10, 3).has_value());  // and slightly earlier ones
  // Popping the newest compares the next push with the sample before it.
  ASSERT_EQ(buffer.pop_back(), (TimedSample{1 - 5e-10, 3}));
  ASSERT_EQ(buffer.pop_back(), (TimedSample{1, 2}));
  EXPECT_TRUE(buffer.push(1 - 5e-10, 4).has_value());
  buffer.clear();
  // After clear there is no previous time, so any finite time is accepted.
  EXPECT_TRUE(buffer.push(-100, 0).has_value());
}

TEST(RingBuffer, TimeQueries) {
  RingBuffer buffer = filled(8, {{0, 10}, {1, 11}, {2, 12}, {4, 14}});
  // at_time matches a held time within the same tolerance as push ordering.
  EXPECT_EQ(buffer.at_time(1 + 5e-10), 11);
  EXPECT_EQ(buffer.at_time(1 - 5e-10), 11);
  EXPECT_EQ(buffer.at_time(1 + 2e-9), std::nullopt);
  EXPECT_EQ(buffer.at_time(kNaN), std::nullopt);
  EXPECT_EQ(buffer.closest_to_time(3), (TimedSample{2, 12}));  // midway: the earlier
  EXPECT_EQ(buffer.closest_to_time(3.5), (TimedSample{4, 14}));
  EXPECT_EQ(buffer.closest_to_time(-5), (TimedSample{0, 10}));
  EXPECT_EQ(buffer.closest_to_time(9), (TimedSample{4, 14}));
  // A NaN time falls back to the first sample.
  EXPECT_EQ(buffer.closest_to_time(kNaN), (TimedSample{0, 10}));
  using Range = std::pair<std::size_t, std::size_t>;
  // Ranges are half-open index pairs; a reversed interval yields the empty (0, 0).
  EXPECT_EQ(buffer.between(5, 3), Range(0, 0));
  EXPECT_EQ(buffer.between(1, 2), Range(1, 3));  // an end equal to a held time includes it
  EXPECT_EQ(buffer.between(0.5, 3.9), Range(1, 3));
  // A NaN lower end acts as no lower limit, covering times 0 and 1.
  EXPECT_EQ(buffer.between(kNaN, 1), Range(0, 2));
  EXPECT_EQ(buffer.between(0, kNaN).second - buffer.between(0, kNaN).first, 0u);
  EXPECT_EQ(buffer.time_range(), (std::pair<double, double>{0, 4}));
}

TEST(RingBuffer, RecomputedStatisticsAreTheTwoPassOnes) {
  RingBuffer buffer = RingBuffer::make(50).value();
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  // Values near 1e9 with a 1e6 spread lose digits in running sums; 5000 pushes leave 50 samples,
  // and the two pops leave 48.
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(buffer.push(i, value(rng) + 1e9).has_value());
  buffer.pop_front();
  buffer.pop_back();
  buffer.recompute_statistics();
  double sum = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) sum += buffer[i].value;
  const double mean = sum / static_cast<double>(buffer.size());
  double m2 = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i)
    m2 += (buffer[i].value - mean) * (buffer[i].value - mean);
  // Exact equality requires recompute_statistics to match this two-pass order of summation.
  EXPECT_EQ(buffer.mean(), mean);
  EXPECT_EQ(buffer.variance(), m2 / (static_cast<double>(buffer.size()) - 1));
  double lowest = buffer[0].value, highest = buffer[0].value;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    lowest = std::min(lowest, buffer[i].value);
    highest = std::max(highest, buffer[i].value);
  }
  EXPECT_EQ(buffer.min(), lowest);
  EXPECT_EQ(buffer.max(), highest);
}

}  // namespace
}  // namespace tolvar
