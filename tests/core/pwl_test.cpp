#include "semantics/dense/pwl.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tolvar {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

PwlSignal signal(std::vector<PwlPoint> points) { return pwl_from_points(std::move(points)); }

// Breakpoints compared bit for bit where it matters: NaN equals NaN, -0 differs from +0.
void expect_points(const PwlSignal& s, const std::vector<PwlPoint>& expected) {
  ASSERT_EQ(s.size(), expected.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    EXPECT_EQ(s.times[k], expected[k].first) << "breakpoint " << k;
    if (std::isnan(expected[k].second)) {
      EXPECT_TRUE(std::isnan(s.values[k])) << "breakpoint " << k;
    } else {
      EXPECT_EQ(s.values[k], expected[k].second) << "breakpoint " << k;
      EXPECT_EQ(std::signbit(s.values[k]), std::signbit(expected[k].second)) << "breakpoint " << k;
    }
  }
}

TEST(PwlValueAt, InterpolatesAndHoldsEnds) {
  const PwlSignal ramp = signal({{0, 0}, {2, 4}, {3, 1}});
  const struct {
    PwlSignal s;
    double t;
    double expected;
  } cases[] = {
      {signal({{5, 7}}), -100, 7},
      {signal({{5, 7}}), 5, 7},
      {signal({{5, 7}}), 100, 7},
      {ramp, -1, 0},
      {ramp, 1, 2},
      {ramp, 2, 4},
      {ramp, 2.5, 2.5},
      {ramp, 9, 1},
      {signal({{0, 1}, {1, inf}}), 0.5, 1},
      {signal({{0, -inf}, {1, 1}}), 0.5, -inf},
      {signal({{0, NAN}, {1, 1}}), 0.5, nan},
      {signal({{0, 1}, {1, NAN}}), 0.5, 1},
  };
  for (const auto& c : cases) {
    double v = pwl_value_at(c.s, c.t);
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(v)) << "t = " << c.t;
    else
      EXPECT_EQ(v, c.expected) << "t = " << c.t;
  }
}

TEST(PwlFromPoints, SortsStablyAndKeepsFirstOfEqualTimes) {
  expect_points(signal({{2, 20}, {1, 10}, {2, 21}, {0, 0}, {1, 11}}),
                {{0, 0}, {1, 10}, {2, 20}});
  // -0 sorts before +0 and the two compare equal, so the -0 pair wins.
  expect_points(signal({{0.0, 1}, {-0.0, 2}}), {{-0.0, 2}});
}

TEST(PwlShiftedValues, ReadsAtShiftedTimesWithOneCursor) {
  const PwlSignal s = signal({{0, 0}, {10, 10}});
  const std::vector<double> times{-5, 0, 2.5, 8, 20};
  EXPECT_EQ(pwl_shifted_values(s, times, 1), (std::vector<double>{0, 1, 3.5, 9, 10}));
  EXPECT_EQ(pwl_shifted_values(s, times, inf), (std::vector<double>(5, 10)));
  EXPECT_EQ(pwl_shifted_values(s, times, -inf), (std::vector<double>(5, 0)));
}

TEST(PwlNegate, FlipsEverySign) {
  expect_points(pwl_negate(signal({{0, 1}, {1, -inf}, {2, 0}, {3, NAN}})),
                {{0, -1}, {1, inf}, {2, -0.0}, {3, nan}});
}

TEST(PwlCombine, InsertsCrossingsAndCoversBothSpans) {
  const PwlSignal a = signal({{0, 1}, {2, -1}});
  const PwlSignal zero = signal({{0, 0}, {2, 0}});
  expect_points(pwl_min(a, zero), {{0, 0}, {1, 0}, {2, -1}});
  expect_points(pwl_max(a, zero), {{0, 1}, {1, 0}, {2, 0}});

  // Outside its own span each input contributes its held end value.
  expect_points(pwl_min(signal({{0, 5}, {1, 5}}), signal({{2, 3}, {3, 7}})),
                {{0, 3}, {1, 3}, {2, 3}, {2.5, 5}, {3, 5}});

  // Touching zero at a breakpoint is not a sign change: no extra breakpoint.
  expect_points(pwl_min(signal({{0, 1}, {1, 0}, {2, -1}}), zero),
                {{0, 0}, {1, 0}, {2, -1}});

  // NaN is ignored by the minimum; infinite differences never insert a crossing.
  expect_points(pwl_min(signal({{0, NAN}, {1, 2}}), signal({{0, 1}, {1, 1}})),
                {{0, 1}, {1, 1}});
  expect_points(pwl_max(signal({{0, -inf}, {1, inf}}), signal({{0, 0}, {1, 0}})),
                {{0, 0}, {1, inf}});
}

TEST(PwlAbs, InsertsZeroCrossings) {
  const std::vector<double> times{0, 1}, values{-1, 1};
  expect_points(pwl_abs(times, values, false), {{0, 1}, {0.5, 0}, {1, 1}});
  expect_points(pwl_abs(times, values, true), {{0, -1}, {0.5, -0.0}, {1, -1}});

  const std::vector<double> with_nan{NAN, 2};
  expect_points(pwl_abs(times, with_nan, true), {{0, nan}, {1, -2}});
  // Only the common prefix of times and values is read.
  expect_points(pwl_abs(std::vector<double>{0, 1, 2}, std::vector<double>{3}, false), {{0, 3}});
}

TEST(PwlWindowExtremum, ReadsHeldEndValues) {
  const PwlSignal ramp = signal({{0, 0}, {10, 10}});
  const PwlSignal ahead = pwl_window_extremum(ramp, false, 0, 5);
  EXPECT_EQ(pwl_value_at(ahead, 0), 5);
  EXPECT_EQ(pwl_value_at(ahead, 7), 10);
  EXPECT_EQ(pwl_value_at(ahead, 10), 10);
  EXPECT_EQ(ahead.times.front(), 0);
  EXPECT_EQ(ahead.times.back(), 10);

  // The shifted breakpoints 5 - 5 and 10 - 5 land on breakpoints 0 and 5: each appears once,
  // next to the crossing of the two window ends at 2.5.
  const PwlSignal peak = signal({{0, 0}, {5, 5}, {10, 0}});
  expect_points(pwl_window_extremum(peak, true, 0, 5), {{0, 0}, {2.5, 2.5}, {5, 0}, {10, 0}});
  expect_points(pwl_window_extremum(peak, false, 0, 5), {{0, 5}, {2.5, 5}, {5, 5}, {10, 0}});
  // A window of zero width is the signal itself.
  expect_points(pwl_window_extremum(peak, false, 2, 2), {{0, 2}, {3, 5}, {8, 0}, {10, 0}});
}

// The window extremum at time t, by brute force: the extremum is reached at a window end or
// at a breakpoint inside.
double brute_window(const PwlSignal& x, bool is_min, double lo, double hi, double t) {
  double best = is_min ? inf : -inf;
  auto take = [&](double v) { best = is_min ? std::min(best, v) : std::max(best, v); };
  take(pwl_value_at(x, t + lo));
  take(pwl_value_at(x, t + hi));
  for (std::size_t j = 0; j < x.size(); ++j)
    if (t + lo < x.times[j] && x.times[j] < t + hi) take(x.values[j]);
  return best;
}

TEST(PwlWindowExtremum, MatchesBruteForceForEveryKindOfBound) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-5, 5), gap(0.05, 1.5), frac(0, 1);
  const struct {
    double lo, hi;
  } windows[] = {{0, 1}, {0.3, 2.7}, {-1.2, 0.4}, {0, 0}, {1.5, inf}, {-inf, -0.5},
                 {-inf, inf}, {-2, -2}};
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<PwlPoint> points;
    double t = value(rng);
    int n = 1 + trial % 9;
    for (int k = 0; k < n; ++k, t += gap(rng)) points.push_back({t, value(rng)});
    const PwlSignal x = signal(points);
    const double first = x.times.front(), last = x.times.back();
    for (const auto& w : windows) {
      for (bool is_min : {true, false}) {
        const PwlSignal y = pwl_window_extremum(x, is_min, w.lo, w.hi);
        EXPECT_EQ(y.times.front(), first);
        EXPECT_EQ(y.times.back(), last);
        // Exact at breakpoints, and linear in between up to rounding.
        for (double q : y.times)
          EXPECT_EQ(pwl_value_at(y, q), brute_window(x, is_min, w.lo, w.hi, q));
        for (int s = 0; s < 20; ++s) {
          double q = first + (last - first) * frac(rng);
          EXPECT_NEAR(pwl_value_at(y, q), brute_window(x, is_min, w.lo, w.hi, q), 1e-9)
              << "trial " << trial << " window [" << w.lo << ", " << w.hi << "] t " << q;
        }
      }
    }
  }
}

TEST(WindowInteriorExtremum, NanRemovesNothingAndIsRemovedByNothing) {
  // Bounds are strict: a breakpoint on a window end is not inside.
  const PwlSignal x = signal({{0, 5}, {1, NAN}, {2, 7}, {3, 1}});
  const std::vector<double> queries{-0.5, 0.5, 1.5, 2.5};
  const struct {
    bool is_min;
    double lo, hi;
    std::vector<double> expected;
  } cases[] = {
      // The NaN at 1 keeps 0 in front of it, then stands in front of 7 until it leaves.
      {false, -1, 1, {5, 5, nan, 7}},
      {true, 0, 1, {5, nan, 7, 1}},
      {true, 0.2, 0.4, {inf, inf, inf, inf}},
      {false, 1.5, inf, {7, 1, -inf, -inf}},
      {true, -inf, 0.5, {inf, 5, 5, 5}},
      {true, -inf, inf, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<double> got = window_interior_extremum(x, c.is_min, c.lo, c.hi, queries);
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      if (std::isnan(c.expected[k]))
        EXPECT_TRUE(std::isnan(got[k])) << c.lo << " " << c.hi << " query " << k;
      else
        EXPECT_EQ(got[k], c.expected[k]) << c.lo << " " << c.hi << " query " << k;
    }
  }
}

}  // namespace
}  // namespace tolvar
