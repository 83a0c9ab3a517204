/*
 * Checks how interpolation evaluates a sampled signal at query times in the linear,
 * zero-order-hold and cubic-spline modes, and how whole traces are resampled. The helper at()
 * builds spline coefficients only when the mode needs them and passes them to
 * interpolate_at_times, so each test can compare the modes on the same samples. Resampling is
 * checked two ways, directly and through a prepared trace, and both must give equal signals. The
 * error cases show which failure a resample reports and that it then returns no trace.
 */
#include "signal/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolvar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Interpolation kModes[] = {Interpolation::Linear, Interpolation::ZeroOrderHold,
                                    Interpolation::CubicSpline};

std::vector<double> at(const std::vector<double>& t, const std::vector<double>& y,
                       Interpolation mode, const std::vector<double>& queries) {
  std::optional<SplineTable> table;
  // Coefficients are built only for the spline mode and only with two or more samples, since one
  // sample has no interval; every other case passes a null table.
  if (mode == Interpolation::CubicSpline && t.size() >= 2) table = spline_coefficients(t, y);
  return interpolate_at_times(t, y, table ? &*table : nullptr, mode, queries);
}

// For samples 0, 1, 0 at times 0, 1, 2 the spline at 0.5 is 1.5·0.5 − 0.5·0.125 = 0.6875, and by
// symmetry the same at 1.5; zero-order hold keeps the earlier sample, so it gives 0 and then 1.
TEST(Interpolation, BetweenSamplesByMode) {
  const struct {
    std::vector<double> t, y;
    Interpolation mode;
    std::vector<double> queries, expected;
  } cases[] = {
      {{0, 2}, {0, 4}, Interpolation::Linear, {0.5, 1.5}, {1, 3}},
      {{0, 2}, {0, 4}, Interpolation::ZeroOrderHold, {0.5, 1.5}, {0, 0}},
      {{0, 2}, {0, 4}, Interpolation::CubicSpline, {0.5, 1.5}, {1, 3}},  // two samples: a line
      {{0, 1, 2}, {0, 1, 0}, Interpolation::CubicSpline, {0.5, 1.5}, {0.6875, 0.6875}},
      {{0, 1, 2}, {0, 1, 0}, Interpolation::Linear, {0.5, 1.5}, {0.5, 0.5}},
      {{0, 1, 2}, {0, 1, 0}, Interpolation::ZeroOrderHold, {0.5, 1.5}, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.t, c.y, c.mode, c.queries), c.expected);
  // With no queries the result is empty, even for a one-sample trace.
  EXPECT_EQ(at({0}, {1}, Interpolation::Linear, {}), std::vector<double>{});
}

TEST(Interpolation, HoldsEndsAndHitsSamplesInEveryMode) {
  const std::vector<double> t = {0, 1, 2, 4}, y = {3, -1, 2, 7};
  for (Interpolation mode : kModes) {
    // In every mode, queries before the first time or after the last take the end values, and a
    // query at a sample time returns that sample.
    EXPECT_EQ(at(t, y, mode, {-5, 0, 1, 2, 4, 9}), (std::vector<double>{3, 3, -1, 2, 7, 7}));
    EXPECT_EQ(at({2}, {5}, mode, {-1, 2, 3}), (std::vector<double>{5, 5, 5}));
  }
}

TEST(Interpolation, NegativeZeroQueryFallsBeforeASampleAtZero) {
  // In the total order -0 precedes +0, so it lies in the interval before the sample at 0.
  const std::vector<double> t = {-1, 0, 1}, y = {10, 20, 30};
  EXPECT_EQ(at(t, y, Interpolation::ZeroOrderHold, {-0.0, 0.0}), (std::vector<double>{10, 20}));
}

TEST(Interpolation, SplineTable) {
  SplineTable table =
      spline_coefficients(std::vector<double>{0, 1, 2}, std::vector<double>{0, 1, 0});
  ASSERT_EQ(table.size(), 2u);
  // Each row holds b, c and d of one interval's cubic y[j] + b·h + c·h² + d·h³; here c is 0 at the
  // start and 2c + 6d = −3 + 3 = 0 at the end, so the curvature vanishes at both ends.
  const double expected[2][3] = {{1.5, 0, -0.5}, {0, -1.5, 0.5}};
  for (std::size_t j = 0; j < 2; ++j) {
    EXPECT_EQ(table[j].b, expected[j][0]);
    EXPECT_EQ(table[j].c, expected[j][1]);
    EXPECT_EQ(table[j].d, expected[j][2]);
  }
  // One sample yields an empty table, because there is one row per interval between samples.
  EXPECT_TRUE(spline_coefficients(std::vector<double>{3}, std::vector<double>{1}).empty());
  // Irregular spacing: the spline passes through every sample and is smooth at the knots.
  const std::vector<double> t = {0, 0.5, 2, 2.25, 5}, y = {1, -2, 4, 0, 3};
  SplineTable s = spline_coefficients(t, y);
  for (std::size_t j = 0; j + 1 < t.size(); ++j) {
    double h = t[j + 1] - t[j];
    // Horner form of the interval's cubic at its right end, which must land on the next sample.
    double end = y[j] + ((s[j].d * h + s[j].c) * h + s[j].b) * h;
    EXPECT_NEAR(end, y[j + 1], 1e-12);
    if (j + 2 < t.size()) {
      // The slope at the right end of interval j must equal the starting slope b of interval j+1.
      double slope = s[j].b + 2 * s[j].c * h + 3 * s[j].d * h * h;
      EXPECT_NEAR(slope, s[j + 1].b, 1e-12);
    }
  }
}

Trace source() {
  return build_trace({0, 1, 2}, {{"y", {0, 1, 0}}, {"a", {2, 4, 6}}}).value();
}

TEST(Interpolation, ResampleAndPreparedAgree) {
  Trace trace = source();
  const std::vector<double> new_times = {-1, 0.5, 1.5, 3};
  for (Interpolation mode : kModes) {
    Trace direct = resample_trace(trace, new_times, mode).value();
    Trace prepared = resample_prepared(prepare_trace(trace, mode), new_times).value();
    EXPECT_EQ(direct.times, new_times);
    // Names come back sorted, not in the order given to build_trace.
    EXPECT_EQ(direct.names(), (std::vector<std::string>{"a", "y"}));
    EXPECT_EQ(direct.signals, prepared.signals);
  }
  Trace spline = resample_trace(trace, new_times, Interpolation::CubicSpline).value();
  EXPECT_EQ(*spline.lookup("y"), (std::vector<double>{0, 0.6875, 0.6875, 0}));
  // The prepared trace owns copies.
  PreparedTrace prepared = prepare_trace(trace, Interpolation::Linear);
  // This replaces the source's signal a with zeros; the prepared trace must still answer 4 at time
  // 1 from its own copy.
  ASSERT_TRUE(add_signal(trace, "a", {0, 0, 0}).has_value());
  EXPECT_EQ(*resample_prepared(prepared, {1}).value().lookup("a"), std::vector<double>{4});
}

TEST(Interpolation, ResampleEdgesAndErrors) {
  Trace trace = source();
  // An empty list of times gives an empty trace that still carries every signal name.
  Trace none = resample_trace(trace, {}, Interpolation::Linear).value();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.names(), (std::vector<std::string>{"a", "y"}));
  // A trace without signals resamples to the new times alone.
  Trace bare = resample_trace(make_trace({0, 1}), {0.5}, Interpolation::Linear).value();
  EXPECT_EQ(bare.times, std::vector<double>{0.5});
  EXPECT_TRUE(bare.signals.empty());

  const std::string empty_message =
      "cannot evaluate robustness over an empty trace; add at least one timed sample first";
  Trace empty_source = make_trace({});
  ASSERT_TRUE(add_signal(empty_source, "x", {}).has_value());
  PreparedTrace empty_prepared = prepare_trace(empty_source, Interpolation::CubicSpline);
  // The empty-trace check comes before the ordering check, so even the decreasing times {1, 0}
  // report the empty source.
  const struct {
    Result<Trace> result;
    std::string message;
  } cases[] = {
      {resample_trace(empty_source, {}, Interpolation::Linear), empty_message},
      {resample_trace(empty_source, {1, 0}, Interpolation::Linear), empty_message},
      {resample_prepared(empty_prepared, {0}), empty_message},
      {resample_trace(trace, {0, 0}, Interpolation::Linear),
       "trace times must strictly increase, but time 0 does not follow 0"},
      {resample_prepared(prepare_trace(trace, Interpolation::Linear), {0, kNaN}),
       "a trace time was not finite: NaN"},
      // Differences that overflow give a non-finite value, and no partial trace.
      {resample_trace(build_trace({0, 1}, {{"x", {-1e308, 1e308}}}).value(), {0.5},
                      Interpolation::Linear),
       "a trace value was not finite: inf"},
  };
  // ASSERT_FALSE ends the test before error() is read if a case unexpectedly succeeds, and it
  // prints the expected message to name the case.
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.message;
    EXPECT_EQ(c.result.error().message(), c.message);
  }
}

}  // namespace
}  // namespace tolvar
