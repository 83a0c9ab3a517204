/*
 * These tests check the trace container and its validators. They cover the time check, including
 * which fault is reported first, and the lane-based fast checks at lengths around their width.
 * They also cover add_signal, which validates fully before it writes. Further tests cover the
 * byte-ordered signal names, empty and index-timed traces, and build_trace, which checks times
 * before any column.
 */
#include "signal/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Trace, TimeCheck) {
  const struct {
    std::vector<double> times;
    const char* error;  // null: accepted
  } cases[] = {
      {{}, nullptr},
      {{-3.5}, nullptr},
      {{-1, 0, 5e-324, 1e300}, nullptr},
      {{0, 1, 1}, "trace times must strictly increase, but time 1 does not follow 1"},
      {{0, 2, 1}, "trace times must strictly increase, but time 1 does not follow 2"},
      {{-0.0, 0.0}, "trace times must strictly increase, but time 0 does not follow -0"},
      {{0, 1 + 1e-15, 1 + 1e-15}, "trace times must strictly increase, but time "
                                  "1.000000000000001 does not follow 1.000000000000001"},
      {{0, kNaN, 1}, "a trace time was not finite: NaN"},
      {{kNaN}, "a trace time was not finite: NaN"},
      {{0, kInf}, "a trace time was not finite: inf"},
      {{2, 1, kNaN}, "trace times must strictly increase, but time 1 does not follow 2"},
  };
  for (const auto& c : cases) {
    Status status = validate_times(c.times);
    if (!c.error) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
      continue;
    }
    ASSERT_FALSE(status.has_value()) << c.error;
    EXPECT_EQ(status.error().message(), c.error);
  }
  Status order = validate_times({0, 2, 1});
  EXPECT_EQ(order.error().kind(), ErrorKind::NonIncreasingTime);
  EXPECT_EQ(order.error().number_a(), 2);  // previous
  EXPECT_EQ(order.error().number_b(), 1);  // offending
}

// The fast checks work in lanes of eight with a scalar tail: a fault is found in every lane and
// in the tail, for lengths around the lane width.
TEST(Trace, FastChecksFindEveryFault) {
  for (std::size_t n : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
    std::vector<double> ramp(n);
    // The ramp starts at −1e300 and climbs in steps of 1e299. At n = 33 its last value is −1e300 +
    // 32e299 = 2.2e300, still finite.
    for (std::size_t i = 0; i < n; ++i) ramp[i] = -1e300 + 1e299 * double(i);
    EXPECT_TRUE(all_finite(ramp) && strictly_increasing(ramp)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (double bad : {kNaN, kInf, -kInf}) {
        std::vector<double> v = ramp;
        v[at] = bad;
        EXPECT_FALSE(all_finite(v)) << n << " " << at;
      }
      if (at == 0) continue;
      // A step of zero, the smallest subnormal below, and a huge drop each break strict increase.
      for (double step : {0.0, -5e-324, -1e300}) {
        std::vector<double> v = ramp;
        v[at] = v[at - 1] + step;
        EXPECT_FALSE(strictly_increasing(v)) << n << " " << at << " " << step;
      }
    }
  }
  EXPECT_FALSE(strictly_increasing(std::vector<double>{-0.0, 0.0}));
  EXPECT_TRUE(strictly_increasing(std::vector<double>{-1.7e308, 1.7e308}));  // step overflows
}

TEST(Trace, AddSignalChecksBeforeItChangesAnything) {
  // add_signal checks the length and then finiteness before it writes anything. After each refused
  // call, `x` still holds 1, 2, 3.
  Trace trace = make_trace({0, 1, 2});
  ASSERT_TRUE(add_signal(trace, "x", {1, 2, 3}).has_value());
  const struct {
    std::vector<double> values;
    const char* error;
  } cases[] = {
      {{9, 9}, "signal `x` has 2 samples but the trace has 3 time points"},
      {{kNaN}, "signal `x` has 1 samples but the trace has 3 time points"},  // length first
      {{1, 2, kNaN}, "a trace value was not finite: NaN"},
      {{-kInf, 2, 3}, "a trace value was not finite: -inf"},
  };
  for (const auto& c : cases) {
    Status status = add_signal(trace, "x", c.values);
    ASSERT_FALSE(status.has_value()) << c.error;
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_EQ(*trace.lookup("x"), (std::vector<double>{1, 2, 3}));
  }
  // Replacing keeps one entry under the name.
  ASSERT_TRUE(add_signal(trace, "x", {4, 5, 6}).has_value());
  EXPECT_EQ(trace.names(), std::vector<std::string>{"x"});
  EXPECT_EQ(*trace.lookup("x"), (std::vector<double>{4, 5, 6}));
}

TEST(Trace, NamesInByteOrderAndExactLookup) {
  Trace trace = make_trace({0});
  // Names sort by byte value, so the empty name comes first, `B` precedes `a`, and the name
  // starting with byte 0xC3 sorts last. Lookup is exact, so it is sensitive to case and to
  // trailing spaces.
  for (const char* name : {"y", "B", "a", "x1", "x", "\xc3\xa9", "", "x\xc3\xa9"})
    ASSERT_TRUE(add_signal(trace, name, {1}).has_value());
  EXPECT_EQ(trace.names(), (std::vector<std::string>{"", "B", "a", "x", "x1", "x\xc3\xa9", "y",
                                                     "\xc3\xa9"}));
  EXPECT_TRUE(trace.contains("x"));
  EXPECT_FALSE(trace.contains("X"));
  EXPECT_EQ(trace.lookup("X"), nullptr);
  EXPECT_FALSE(trace.contains("x "));
}

TEST(Trace, EmptyAndIndexedTraces) {
  Trace empty = make_trace({});
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.length(), 0u);
  // A one-value signal cannot match zero time points, but an empty one can. empty() looks only at
  // the times.
  EXPECT_FALSE(add_signal(empty, "x", {1}).has_value());
  ASSERT_TRUE(add_signal(empty, "x", {}).has_value());
  EXPECT_TRUE(empty.empty());  // signals do not count
  EXPECT_TRUE(indexed_trace(0).empty());
  Trace three = indexed_trace(3);
  EXPECT_EQ(three.times, (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(three.signals.empty());
}

TEST(Trace, BuildReportsTheFirstBadColumnInTheOrderGiven) {
  // Columns are checked in the order given, so `b`'s length fault is reported before `a`'s NaN,
  // even though `a` sorts first.
  auto built = build_trace({0, 1}, {{"y", {1, 2}}, {"b", {3}}, {"a", {kNaN, 1}}});
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message(), "signal `b` has 1 samples but the trace has 2 time points");
  // Bad times are reported ahead of the bad column `b`.
  auto bad_times = build_trace({1, 0}, {{"b", {3}}});
  ASSERT_FALSE(bad_times.has_value());
  EXPECT_EQ(bad_times.error().kind(), ErrorKind::NonIncreasingTime);
  // A repeated name: the later values win; the map orders the names.
  auto ok = build_trace({0, 1}, {{"y", {1, 2}}, {"a", {3, 4}}, {"y", {5, 6}}});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->names(), (std::vector<std::string>{"a", "y"}));
  EXPECT_EQ(*ok->lookup("y"), (std::vector<double>{5, 6}));
}

}  // namespace
}  // namespace tolvar
