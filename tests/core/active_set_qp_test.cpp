#include "synthesis/qp/active_set_qp.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvar {
namespace {

using Values = std::vector<double>;

TEST(ActiveSetQp, ProjectsExactly) {
  const struct {
    const char* name;
    Matrix g;
    Values h, target, expected;
  } cases[] = {
      // A thin wedge u2 >= 1 + 100 |u1|, its two sides nearly opposite.
      {"wedge apex", {{100, -1}, {-100, -1}}, {-1, -1}, {0, 0}, {0, 1}},
      {"wedge apex from aside", {{100, -1}, {-100, -1}}, {-1, -1}, {3, 0}, {0, 1}},
      {"wedge side", {{10, -1}, {-10, -1}}, {-1, -1}, {3, 20}, {193.0 / 101, 2031.0 / 101}},
      {"inside the wedge", {{10, -1}, {-10, -1}}, {-1, -1}, {3, 40}, {3, 40}},
      // A repeated row, and a third row through the corner of the other two: both depend on
      // rows already active there.
      {"repeated row", {{-1, 0}, {-1, 0}, {0, -1}}, {-1, -1, -1}, {0, 0}, {1, 1}},
      {"three rows through a corner", {{-1, -1}, {-1, 0}, {0, -1}}, {-2, -1, -1}, {-1, 0}, {1, 1}},
      // Once the first two rows are active at (1, 1), the third is missed and depends on them:
      // it replaces the first, whose multiplier it drives to 0.
      {"dependent row trades an active one",
       {{-1, 0}, {0, -1}, {-1, 2}},
       {-1, -1, 0.5},
       {-3, 0.5},
       {1.5, 1}},
      // The first row is met at the target and missed only once the second has moved x.
      {"second row after the first", {{0, 1, 0}, {-1, -1, 0}}, {0.5, -2}, {0, 0, 5}, {1.5, 0.5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ActiveSetSolution got = project_onto_rows(c.target, c.g, c.h, 100);
    ASSERT_EQ(got.status, ActiveSetStatus::solved);
    ASSERT_EQ(got.x.size(), c.expected.size());
    for (std::size_t i = 0; i < got.x.size(); ++i) EXPECT_NEAR(got.x[i], c.expected[i], 1e-13);
  }
}

TEST(ActiveSetQp, ReportsInfeasibleAndUnfinished) {
  const struct {
    const char* name;
    Matrix g;
    Values h;
    std::uint64_t max_changes;
    ActiveSetStatus expected;
  } cases[] = {
      {"contradicting pair", {{1, 0}, {-1, 0}}, {0, -1}, 100, ActiveSetStatus::infeasible},
      {"pair beside a third row",
       {{0, 1}, {1, 0}, {-1, 0}},
       {-5, 0, -1},
       100,
       ActiveSetStatus::infeasible},
      {"empty row that fails", {{0, 0}}, {-1}, 100, ActiveSetStatus::infeasible},
      {"no changes allowed", {{1, 0}}, {-1}, 0, ActiveSetStatus::unfinished},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(project_onto_rows({0, 0}, c.g, c.h, c.max_changes).status, c.expected);
  }
}

}  // namespace
}  // namespace tolvar
