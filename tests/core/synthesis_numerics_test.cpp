#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "synthesis/numerics/linear_solve.hpp"
#include "synthesis/numerics/symmetric_eigen.hpp"
#include "synthesis/qp/quadratic_program.hpp"

namespace tolvar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

// Within a few units in the last place, element by element.
void expect_close(const Values& got, const Values& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]) << i;
}

TEST(LinearSolve, Solves) {
  expect_close(solve_spd({{4, 2}, {2, 3}}, {1, 2}).value(), {-0.125, 0.75});
  EXPECT_EQ(solve_spd({}, {}).value(), Values{});
  // Only the lower triangle is read.
  EXPECT_EQ(solve_spd({{1, 5}, {0, 1}}, {3, 4}).value(), (Values{3, 4}));
  // A NaN passes the pivot test and spreads.
  EXPECT_TRUE(std::isnan(solve_spd({{kNaN}}, {1}).value()[0]));
}

TEST(LinearSolve, Refusals) {
  const struct {
    Matrix a;
    Values b;
    std::string message;
  } cases[] = {
      {{{1, 2}, {3}}, {1, 1}, "matrix must be square: it has 2 rows but row 1 has 1 entries"},
      {{{1}, {3}}, {1, 1}, "matrix must be square: it has 2 rows but row 0 has 1 entries"},
      {{}, {1}, "the 0x0 matrix does not match the right-hand side of length 1"},
      {{{1, 2}, {2, 1}}, {1, 1}, "matrix is not positive-definite"},
      {{{0}}, {1}, "matrix is not positive-definite"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(solve_spd(c.a, c.b).error().message(),
              "invalid linear solve configuration: " + c.message);
}

TEST(SymmetricEigen, Examples) {
  const struct {
    Matrix a;
    Values values;
    Matrix vectors;
  } cases[] = {
      {{}, {}, {}},
      {{{5}}, {5}, {{1}}},
      {{{2, 0}, {0, 1}}, {2, 1}, {{1, 0}, {0, 1}}},  // not sorted
      // One rotation with t = 1.
      {{{2, 1}, {1, 2}},
       {0.9999999999999998, 2.9999999999999996},
       {{0.7071067811865475, -0.7071067811865475}, {0.7071067811865475, 0.7071067811865475}}},
      // The squares above the diagonal are already small enough: no sweep.
      {{{1, 1e-15}, {1e-15, 2}}, {1, 2}, {{1, 0}, {0, 1}}},
  };
  for (const auto& c : cases) {
    const SymmetricEigen eigen = symmetric_eigen(c.a).value();
    EXPECT_EQ(eigen.values, c.values);
    EXPECT_EQ(eigen.vectors, c.vectors);
  }
  EXPECT_EQ(symmetric_eigen({{1, 2}, {3}}).error().message(),
            "invalid eigendecomposition configuration: matrix must be square: it has 2 rows but "
            "row 1 has 1 entries");
  // NaN runs every sweep and spreads; the result is still returned.
  const SymmetricEigen nan = symmetric_eigen({{1, kNaN}, {kNaN, 2}}).value();
  EXPECT_TRUE(std::isnan(nan.values[0]));
}

// A V diag(values) V^T rebuilds the matrix, and the rows of vectors are orthonormal.
TEST(SymmetricEigen, DecomposesRandomMatrices) {
  std::mt19937 rng(5);
  std::normal_distribution<double> normal;
  for (std::size_t n : {3, 8, 30}) {
    Matrix a(n, Values(n));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j <= i; ++j) a[i][j] = a[j][i] = normal(rng);
    const SymmetricEigen e = symmetric_eigen(a).value();
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        double rebuilt = 0, dot = 0;
        for (std::size_t k = 0; k < n; ++k) {
          rebuilt += e.vectors[k][i] * e.values[k] * e.vectors[k][j];
          dot += e.vectors[i][k] * e.vectors[j][k];
        }
        EXPECT_NEAR(rebuilt, a[i][j], 1e-12 * n);
        EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-12 * n);
      }
  }
}

TEST(QuadraticProgram, Examples) {
  // An active constraint pulls x onto its boundary: the first trial is accepted, later ones not.
  EXPECT_EQ(solve_qp({{{1}}, {-2}, {{1}}, {1}}, 200).value(), Values{1});
  // With no trials, or no constraints, the unconstrained minimiser -P^-1 q.
  EXPECT_EQ(solve_qp({{{1}}, {-2}, {{1}}, {1}}, 0).value(), Values{2});
  expect_close(solve_qp({{{2, 0}, {0, 4}}, {-2, 4}, {}, {}}, 200).value(), {1, -1});
  // An inactive constraint keeps its multiplier at 0.
  EXPECT_EQ(solve_qp({{{1}}, {-2}, {{1}}, {5}}, 200).value(), Values{2});
  EXPECT_EQ(solve_qp({{}, {}, {{}, {}}, {1, 2}}, 200).value(), Values{});
  // Only the lower triangle of P counts.
  EXPECT_EQ(solve_qp({{{1, 5}, {0, 1}}, {-1, -2}, {}, {}}, 10).value(), (Values{1, 2}));
}

TEST(QuadraticProgram, Refusals) {
  const struct {
    QuadraticProgram program;
    std::string message;
  } cases[] = {
      {{{{1, 0}, {0}}, {0, 0}, {}, {}},
       "invalid quadratic program configuration: P must be 2x2 to match q of length 2, but row 1 "
       "has 1 entries"},
      {{{}, {0}, {}, {}},
       "invalid quadratic program configuration: P must be 1x1 to match q of length 1, but it is "
       "0x0"},
      {{{{1}}, {0}, {{1}}, {}},
       "invalid quadratic program configuration: G must be 0x1, one row per constraint in h and "
       "one column per variable, but it is 1x1"},
      {{{{1}}, {0}, {{1, 2}}, {1}},
       "invalid quadratic program configuration: G must be 1x1, one row per constraint in h and "
       "one column per variable, but it is 1x2"},
      {{{{1}}, {0}, {{1}, {}}, {1, 1}},
       "invalid quadratic program configuration: G must be 2x1, one row per constraint in h and "
       "one column per variable, but row 1 has 0 entries"},
      {{{{0}}, {0}, {}, {}}, "invalid linear solve configuration: matrix is not positive-definite"},
  };
  for (const auto& c : cases) EXPECT_EQ(solve_qp(c.program, 200).error().message(), c.message);
}

}  // namespace
}  // namespace tolvar
