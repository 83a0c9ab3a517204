#include "synthesis/cbf/safety_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "synthesis/cbf/barrier_repair.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

SafetyFilter filter_over(Values lower, Values upper) {
  return {validate_bounds(std::move(lower), std::move(upper)).value()};
}

double dot(const Values& a, const Values& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

double distance(const Values& a, const Values& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum);
}

TEST(SafetyFilter, SafeNominalComesBackUnchanged) {
  const struct {
    Values lower, upper, nominal;
    std::vector<Barrier> barriers;
  } cases[] = {
      {{-kInf, -kInf}, {kInf, kInf}, {3.5, -1e300}, {}},
      {{0, 0}, {1, 1}, {0.25, 1}, {}},                                     // on the box's edge
      {{0, -kInf}, {1, kInf}, {0.5, 0.5}, {{{1, 1}, 1}, {{-1, 2}, 0.5}}},  // first barrier active
      {{-1}, {1}, {0.1}, {{{0}, -1}, {{3}, 0.3}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter_input(filter_over(c.lower, c.upper), c.nominal, c.barriers).value(),
              c.nominal);
}

TEST(SafetyFilter, ProjectsUnsafeNominal) {
  const struct {
    Values lower, upper, nominal;
    std::vector<Barrier> barriers;
    Values expected;
  } cases[] = {
      // No barriers: the clamp of the nominal input.
      {{0, 0, -kInf}, {1, 1, 0}, {-3, 0.5, 7}, {}, {0, 0.5, 0}},
      // One barrier, unbounded box: the nominal moved along a onto a . u = b.
      {{-kInf, -kInf}, {kInf, kInf}, {0, 0}, {{{1, 2}, 5}}, {1, 2}},
      {{-kInf, -kInf}, {kInf, kInf}, {1, 1}, {{{-1, 0}, 0}}, {0, 1}},
      // The barrier's projection leaves the box; the coordinate at its edge stays there.
      {{-kInf, -kInf}, {0.5, kInf}, {0, 0}, {{{1, 1}, 2}}, {0.5, 1.5}},
      // Two barriers active at once: their corner.
      {{-kInf, -kInf}, {kInf, kInf}, {0, 0}, {{{1, 0}, 1}, {{0, 1}, 2}}, {1, 2}},
  };
  // The dual ascent ends a few parts in a billion past the barriers.
  for (const auto& c : cases) {
    const Values got = filter_input(filter_over(c.lower, c.upper), c.nominal, c.barriers).value();
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-7) << i;
  }
}

// Nearly opposite barriers u2 >= 1 + k |u1|, both tight at the closest point, their apex: the
// dual ascent stays far off after both budgets, and the exact fallback finds the apex.
TEST(SafetyFilter, ThinWedgeGivesItsApex) {
  const SafetyFilter filter = filter_over({-10, -10}, {10, 10});
  for (const double k : {1e3, 1e5}) {
    SCOPED_TRACE(k);
    const std::vector<Barrier> wedge = {{{-k, 1}, 1}, {{k, 1}, 1}};
    const Values got = filter_input(filter, Values{0.5, -3}, wedge).value();
    EXPECT_NEAR(got[0], 0, 1e-12);
    EXPECT_NEAR(got[1], 1, 1e-12);
  }
}

TEST(SafetyFilter, Refusals) {
  const SafetyFilter box = filter_over({0, 0, -kInf}, {1, 1, kInf});
  const Values ok = {0.5, 0.5, 0.5};
  const struct {
    Values nominal;
    std::vector<Barrier> barriers;
    std::string message;
  } cases[] = {
      // Width first: the width names both sizes twice, the other way round the second time.
      {{kNaN, 0},
       {{{1}, kNaN}},
       "the nominal input has width 2 but the filter's bounds have width 3; pass a nominal input "
       "of width 3, or build the filter with bounds of width 2"},
      {{0.5, kInf, kNaN},
       {},
       "the nominal input is inf at index 1; every coordinate must be finite"},
      {{-kInf, 0, 0}, {}, "the nominal input is -inf at index 0; every coordinate must be finite"},
      {{0, 0, kNaN},
       {{{1}, kNaN}},
       "the nominal input is NaN at index 2; every coordinate must be finite"},
      // Barriers in order, each checked for its width, then its coefficients, then its bound.
      {ok,
       {{{1, 0, 0}, 0}, {{1, 0}, kNaN}, {{kNaN, 0, 0}, 0}},
       "barrier 1 has 2 coefficients but the input has width 3"},
      {ok,
       {{{0, -kInf, kNaN}, kNaN}},
       "barrier 0 is -inf at coefficient 1; every coefficient and bound must be finite"},
      {ok,
       {{{0, 0, 0}, 0}, {{0, 0, 1}, -kInf}},
       "barrier 1 has a bound of -inf; every coefficient and bound must be finite"},
      // No input meets both the box and the barriers: the repair pins coordinate 0 at its
      // edge, where it can move no further.
      {ok, {{{1, 0, 0}, 2}}, "the barriers and the actuator box have no common feasible input"},
      // Two barriers that contradict each other in an unbounded direction.
      {ok,
       {{{0, 0, 1}, 1}, {{0, 0, -1}, 0}},
       "the barriers and the actuator box have no common feasible input"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(filter_input(box, c.nominal, c.barriers).error().message(),
              "invalid safety filter configuration: " + c.message);
}

TEST(BarrierRepair, PushesMovableCoordinatesAcross) {
  const Bounds box = validate_bounds({0, -kInf, 0}, {1, kInf, 1}).value();
  const struct {
    Values u;
    std::vector<Barrier> barriers;
    std::uint64_t passes;
    Values expected;
  } cases[] = {
      // Coordinate 0 sits at the upper edge a pushes it to, and a_2 = 0: only 1 moves, by the
      // slack and its margin.
      {{1, 0, 0.5}, {{{1, 1, 0}, 3}}, 5, {1, 2.000000000000009, 0.5}},
      // The step would leave the box; the clamp brings it back, and the next pass finds
      // nothing to move.
      {{0.5, 0, 0}, {{{1, 0, 0}, 2}}, 5, {1, 0, 0}},
      // Without passes the candidate stays as it is.
      {{0.5, 0, 0}, {{{1, 0, 0}, 2}}, 0, {0.5, 0, 0}},
      // A met barrier moves nothing.
      {{0.5, 0, 0}, {{{1, 0, 0}, 0.5}}, 5, {0.5, 0, 0}},
  };
  for (const auto& c : cases) {
    Values u = c.u;
    repair_across_barriers(box, c.barriers, u, c.passes);
    EXPECT_EQ(u, c.expected);
  }
}

TEST(BarrierRepair, Acceptance) {
  const Barrier unit{{1}, 1};
  EXPECT_TRUE(meets_barriers({}, Values{}));
  EXPECT_TRUE(meets_barriers({&unit, 1}, Values{1 - 1e-15}));  // within 2^-47 of the scale
  EXPECT_FALSE(meets_barriers({&unit, 1}, Values{1 - 1e-13}));
  EXPECT_FALSE(meets_barriers({}, Values{kInf}));
  EXPECT_FALSE(meets_barriers({}, Values{kNaN}));
}

// A random box, some sides infinite, a point inside it with room to spare, a nominal input,
// and barriers built to hold at that point: each is tight there with the chance `tight_share`,
// and otherwise holds with a margin. `active` holds the same barriers, all tight at the point.
struct RandomProblem {
  Values lower, upper, inside, nominal;
  std::vector<Barrier> barriers, active;
};

// One generator per test, so its draws run on from problem to problem.
struct RandomProblems {
  std::mt19937 rng;
  std::uniform_real_distribution<double> unit{0.0, 1.0};
  std::normal_distribution<double> normal{0.0, 1.0};

  RandomProblem next(double tight_share);
};

RandomProblem RandomProblems::next(double tight_share) {
  const std::size_t n = 1 + rng() % 6, count = rng() % 9;
  RandomProblem p{Values(n), Values(n), Values(n), Values(n), {}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const double low = -5 * unit(rng), width = 0.5 + 5 * unit(rng);
    p.lower[i] = unit(rng) < 0.2 ? -kInf : low;
    p.upper[i] = unit(rng) < 0.2 ? kInf : low + width;
    p.inside[i] = low + width * (0.1 + 0.8 * unit(rng));
    p.nominal[i] = 6 * normal(rng);
  }
  p.barriers.resize(count);
  p.active.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t i = 0; i < n; ++i) p.barriers[k].coefficients.push_back(normal(rng));
    p.active[k] = {p.barriers[k].coefficients, dot(p.barriers[k].coefficients, p.inside)};
    const bool tight = tight_share > 0 && unit(rng) < tight_share;
    p.barriers[k].bound = p.active[k].bound - (tight ? 0.0 : 0.1 + 2 * unit(rng));
  }
  return p;
}

// Every filtered input lies in the box, meets every barrier, and is no farther from the
// nominal input than the constructed point, up to a relative `slack`.
void expect_feasible_and_closer(const RandomProblem& p, const Values& got, double slack) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_GE(got[i], p.lower[i]);
    EXPECT_LE(got[i], p.upper[i]);
  }
  for (const Barrier& barrier : p.barriers) {
    const double value = dot(barrier.coefficients, got);
    EXPECT_GE(value, barrier.bound - 1e-13 * (std::abs(value) + std::abs(barrier.bound) + 1));
  }
  EXPECT_LE(distance(got, p.nominal), distance(p.inside, p.nominal) * (1 + slack));
}

// Random problems with room to spare at the constructed point. The point itself, safe with
// every barrier active at it, comes back unchanged; with a barrier that no input in the box can
// meet, the filter refuses.
TEST(SafetyFilter, RandomFeasibleProblems) {
  RandomProblems problems{std::mt19937(11)};
  for (int trial = 0; trial < 400; ++trial) {
    const RandomProblem p = problems.next(0.0);
    const std::size_t n = p.inside.size();
    const SafetyFilter filter = filter_over(p.lower, p.upper);
    SCOPED_TRACE(trial);
    expect_feasible_and_closer(p, filter_input(filter, p.nominal, p.barriers).value(), 1e-9);
    EXPECT_EQ(filter_input(filter, p.inside, p.active).value(), p.inside);

    // A barrier beyond the reach of the box, or the opposite of one with a gap between them.
    // A refusal runs every attempt to its full budget, so only some trials try one.
    if (trial % 16 != 0) continue;
    std::vector<Barrier> infeasible = p.barriers;
    const Values a = p.barriers.empty() ? Values(n, 1.0) : p.barriers[0].coefficients;
    double reach = 0;
    for (std::size_t i = 0; i < n; ++i) reach += a[i] * (a[i] > 0 ? p.upper[i] : p.lower[i]);
    if (std::isfinite(reach)) {
      infeasible.push_back({a, reach + 0.5});
    } else {
      Values opposite = a;
      for (double& e : opposite) e = -e;
      infeasible.push_back({a, 1.0});
      infeasible.push_back({opposite, -0.5});
    }
    EXPECT_EQ(filter_input(filter, p.nominal, infeasible).error().message(),
              "invalid safety filter configuration: the barriers and the actuator box have no "
              "common feasible input");
  }
}

// Problems where about a third of the barriers are tight at the constructed point, so several
// of them can meet in a thin wedge around the answer: every one is still solved, inside the box
// and the barriers. In such a wedge the repair can carry an unfinished ascent's point along the
// wedge before it is accepted, up to about 1% farther than the closest input (0.83% at worst in
// 5000 such problems), so the distance is bounded that loosely here.
TEST(SafetyFilter, RandomProblemsWithTightBarriers) {
  RandomProblems problems{std::mt19937(23)};
  for (int trial = 0; trial < 300; ++trial) {
    const RandomProblem p = problems.next(0.3);
    SCOPED_TRACE(trial);
    const auto got = filter_input(filter_over(p.lower, p.upper), p.nominal, p.barriers);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    expect_feasible_and_closer(p, got.value(), 1e-2);
  }
}

}  // namespace
}  // namespace tolvar
