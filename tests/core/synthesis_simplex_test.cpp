#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "synthesis/simplex/dense_simplex.hpp"
#include "synthesis/simplex/lp_relaxation.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using Values = std::vector<double>;
using Clock = std::chrono::steady_clock;

struct LinearProgram {
  Values lower, upper, objective;
  std::vector<MilpRow> rows;
};

Relaxation solve(const LinearProgram& p,
                 Clock::time_point deadline = Clock::now() + std::chrono::hours(1)) {
  return solve_relaxation(p.lower, p.upper, p.objective, p.rows, deadline);
}

TEST(Relaxation, Optima) {
  struct Case {
    const char* name;
    LinearProgram program;
    Values values;
    double objective;
  };
  const Case cases[] = {
      {"two inequalities and a bound",
       {{0, 0},
        {3, kInf},
        {3, 2},
        {{{{0, 1}, {1, 1}}, 4, RowSense::LessEqual}, {{{0, 1}, {1, 3}}, 6, RowSense::LessEqual}}},
       {3, 1},
       11},
      {"free variables and an equality with a negative right-hand side",
       {{-kInf, -kInf},
        {kInf, kInf},
        {-1, 0},
        {{{{0, 1}, {1, -1}}, -2, RowSense::Equal}, {{{0, 1}}, -5, RowSense::GreaterEqual}}},
       {-5, -3},
       5},
      {"only an upper bound, the objective's constant part",
       {{-kInf}, {4}, {2}, {{{{0, 1}}, 1, RowSense::GreaterEqual}}},
       {4},
       8},
      {"a fixed variable and a redundant row",
       {{2, 0},
        {2, 10},
        {0, 1},
        {{{{1, 1}, {0, -1}}, 1, RowSense::LessEqual}, {{{1, 2}, {0, -2}}, 2, RowSense::LessEqual}}},
       {2, 3},
       3},
      {"no rows at all", {{-1}, {kInf}, {-1}, {}}, {-1}, 1},
      // After the first phase the copy's artificial column stays basic in a row of round-off;
      // priced to keep it out, that row once swamped the reduced costs and stopped at y = 7 / 3.
      {"an equality and its copy at three times its scale",
       {{0, 0},
        {10, 10},
        {1, 0.5},
        {{{{0, 0.37}, {1, 0.3}}, 0.7, RowSense::Equal},
         {{{0, 3 * 0.37}, {1, 3 * 0.3}}, 3 * 0.7, RowSense::Equal}}},
       {0.7 / 0.37, 0},
       0.7 / 0.37},
  };
  for (const Case& c : cases) {
    const Relaxation r = solve(c.program);
    ASSERT_EQ(r.status, RelaxationStatus::Optimal) << c.name;
    ASSERT_EQ(r.values.size(), c.values.size()) << c.name;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_NEAR(r.values[i], c.values[i], 1e-12) << c.name << " " << i;
    EXPECT_NEAR(r.objective, c.objective, 1e-12) << c.name;
  }
}

TEST(Relaxation, InfeasibleAndUnbounded) {
  const LinearProgram infeasible{
      {0},
      {kInf},
      {1},
      {{{{0, 1}}, 1, RowSense::LessEqual}, {{{0, 1}}, 2, RowSense::GreaterEqual}}};
  EXPECT_EQ(solve(infeasible).status, RelaxationStatus::Infeasible);
  const LinearProgram crossed_bounds{{0}, {1}, {1}, {{{{0, 1}}, 3, RowSense::Equal}}};
  EXPECT_EQ(solve(crossed_bounds).status, RelaxationStatus::Infeasible);
  const LinearProgram unbounded{
      {-kInf, 0}, {kInf, kInf}, {1, 0}, {{{{0, 1}, {1, -1}}, 0, RowSense::Equal}}};
  EXPECT_EQ(solve(unbounded).status, RelaxationStatus::Unbounded);
  const LinearProgram free_rowless{{-kInf}, {kInf}, {1}, {}};
  EXPECT_EQ(solve(free_rowless).status, RelaxationStatus::Unbounded);
}

// n variables in [0, 1] to maximise the sum of: n bound rows, n slack and n artificial columns.
LinearProgram boxes(std::size_t n) {
  LinearProgram p;
  p.lower.assign(n, 0);
  p.upper.assign(n, 1);
  p.objective.assign(n, 1);
  return p;
}

// A relaxation that cannot finish before the deadline is given up, as one that cycles would be
// after its pivot cap, and one too large to hold before anything is allocated.
TEST(Relaxation, StopsAtTheDeadlineOrForSize) {
  const Relaxation late = solve(boxes(300), Clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(late.status, RelaxationStatus::Stopped);
  // The clock is read every 2^22 cells' worth of pivots.
  EXPECT_EQ(late.pivots, (1u << 22) / (300 * 900));
  EXPECT_EQ(solve(boxes(300)).status, RelaxationStatus::Optimal);
  EXPECT_EQ(solve(boxes(5000)).status, RelaxationStatus::Stopped);  // 5000 x 15000 cells
}

TEST(DenseSimplex, PivotBudget) {
  PivotBudget three(3, Clock::now() + std::chrono::hours(1), 8);
  EXPECT_TRUE(three.spend());
  EXPECT_TRUE(three.spend());
  EXPECT_TRUE(three.spend());
  EXPECT_FALSE(three.spend());
  EXPECT_EQ(three.used(), 3u);

  // max x + y with x + y <= 2 and x <= 1 from slack bases: two pivots, the first on x.
  Tableau t(2, 4);
  t.at(0, 0) = t.at(0, 1) = t.at(0, 2) = 1;
  t.at(1, 0) = t.at(1, 3) = 1;
  t.rhs = {2, 1};
  t.basis = {2, 3};
  const Values costs = {1, 1, 0, 0};
  PivotBudget one(1, Clock::now() + std::chrono::hours(1), 8);
  EXPECT_EQ(simplex_maximise(t, costs, one), SimplexOutcome::Stopped);
  EXPECT_EQ(t.basis, (std::vector<std::size_t>{2, 0}));
  PivotBudget more(10, Clock::now() + std::chrono::hours(1), 8);
  EXPECT_EQ(simplex_maximise(t, costs, more), SimplexOutcome::Optimal);
  EXPECT_EQ(t.basis, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(t.rhs, (Values{1, 1}));
}

}  // namespace
}  // namespace tolvar
