// Feeding samples into a streaming monitor: the checks before anything changes, and what a
// failing step leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula_fixtures.hpp"
#include "monitor/stream_monitor.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

StreamMonitor monitor_of(const char* text) {
  return compile_stream_monitor(must_parse(text)).value();
}

std::string error_of(const Result<StreamVerdict>& r) {
  return r.has_value() ? "no error" : r.error().message();
}

constexpr const char* kNoX =
    "no value available for variable `x`; add a signal named `x` to the trace, or include it in "
    "the streaming update";

TEST(StreamPush, NamedSamplesAreCheckedSymbolBySymbolThenTheTime) {
  const struct {
    std::vector<NamedValue> values;
    double time;
    const char* message;
  } cases[] = {
      {{{"y", 1}}, 0, kNoX},
      {{}, 0, kNoX},
      {{{"x", kNaN}, {"y", 1}}, 0, "a trace value was not finite: NaN"},
      {{{"y", kInf}, {"x", 1}}, 0, "a trace value was not finite: inf"},
      {{{"x", 1}, {"y", 1}}, kNaN, "a trace time was not finite: NaN"},
      {{{"x", 1}, {"y", 1}}, -kInf, "a trace time was not finite: -inf"},
      // A value check comes before the time check.
      {{{"x", kNaN}, {"y", 1}}, kNaN, "a trace value was not finite: NaN"},
  };
  for (const auto& c : cases) {
    StreamMonitor m = monitor_of("x > y");
    EXPECT_EQ(error_of(push_sample(m, c.values, c.time)), c.message);
    EXPECT_FALSE(m.last_time.has_value());
  }
}

TEST(StreamPush, NamedSamplesIgnoreOtherNamesAndTakeTheFirstOfTwins) {
  StreamMonitor m = monitor_of("x > 0");
  const NamedValue values[] = {{"z", kNaN}, {"x", 3}, {"x", -5}};
  EXPECT_EQ(push_sample(m, values, 0)->value(), 3);
  // No symbols: any pairs, even none or non-finite ones; only the time is checked.
  StreamMonitor constant = monitor_of("1 < 2");
  const NamedValue odd[] = {{"q", kNaN}};
  EXPECT_EQ(push_sample(constant, odd, 0)->value(), 1);
  EXPECT_EQ(push_sample(constant, {}, 1)->value(), 1);
  EXPECT_EQ(error_of(push_sample(constant, {}, 1)),
            "trace times must strictly increase, but time 1 does not follow 1");
}

TEST(StreamPush, TimesMustStrictlyIncrease) {
  StreamMonitor m = monitor_of("x > 0");
  const NamedValue values[] = {{"x", 1}};
  ASSERT_TRUE(push_sample(m, values, 1.0).has_value());
  EXPECT_EQ(error_of(push_sample(m, values, 1.0)),
            "trace times must strictly increase, but time 1 does not follow 1");
  EXPECT_EQ(error_of(push_sample(m, values, 0.5)),
            "trace times must strictly increase, but time 0.5 does not follow 1");
  EXPECT_EQ(m.last_time, 1.0);
  // A reset forgets the last time.
  reset_stream_monitor(m);
  EXPECT_TRUE(push_sample(m, values, 0.5).has_value());
}

TEST(StreamPush, PackedSamples) {
  StreamMonitor m = monitor_of("x > y");
  const double three[] = {1, 2, 3}, one[] = {1}, bad[] = {1, kNaN, 0};
  EXPECT_EQ(push_packed(m, three, 0)->value(), -1);  // x = 1, y = 2; the 3 is not read
  EXPECT_EQ(error_of(push_packed(m, one, 1)),
            "the packed update slice has 1 values but the formula needs 2");
  EXPECT_EQ(error_of(push_packed(m, bad, 1)), "a trace value was not finite: NaN");
  EXPECT_EQ(error_of(push_packed(m, three, kInf)), "a trace time was not finite: inf");
  EXPECT_EQ(m.last_time, 0.0);
  // Values past the symbols are never read, finite or not.
  const double tail[] = {4, 1, kNaN};
  EXPECT_EQ(push_packed(m, tail, 1)->value(), 3);
}

TEST(StreamPush, AFailedStepKeepsTheTimeAndWhatSteppedBeforeIt) {
  // x = 100 arrives only with the sample at time 1, whose division by zero fails the step. The
  // branch stepped before the division keeps it; the one after it never sees it.
  const struct {
    const char* text;
    double at_time_2;
  } cases[] = {
      {"once[0, 10](x > 0) or x / y > 0", 100},
      {"x / y > 0 or once[0, 10](x > 0)", 2},
  };
  for (const auto& c : cases) {
    StreamMonitor m = monitor_of(c.text);
    auto push = [&](double t, double x, double y) {
      const NamedValue values[] = {{"x", x}, {"y", y}};
      return push_sample(m, values, t);
    };
    ASSERT_TRUE(push(0, 1, 1).has_value());
    EXPECT_EQ(error_of(push(1, 100, 0)), "division by zero while evaluating `x / y`");
    EXPECT_EQ(m.last_time, 1.0);
    EXPECT_EQ(error_of(push(1, 1, 1)),
              "trace times must strictly increase, but time 1 does not follow 1");
    EXPECT_EQ(push(2, 2, 1)->value(), c.at_time_2) << c.text;
  }
}

TEST(StreamPush, SlotsWrittenBeforeAFailedSymbolKeepTheirValues) {
  StreamMonitor m = monitor_of("x > y");
  const NamedValue values[] = {{"x", 4}, {"y", kNaN}};
  EXPECT_FALSE(push_sample(m, values, 0).has_value());
  EXPECT_EQ(m.slots, (std::vector<double>{4, 0}));
}

}  // namespace
}  // namespace tolvar
