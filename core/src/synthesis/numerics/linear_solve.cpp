/*
 * Factors and solves symmetric positive-definite systems: solve_spd checks the shapes,
 * cholesky_factor builds L row by row, and cholesky_solve substitutes through L and then through
 * its transpose.
 */
#include "synthesis/numerics/linear_solve.hpp"

#include <cmath>
#include <span>

#include "fmt/format.h"
#include "synthesis/numerics/matrix_shape.hpp"

namespace tolvar {

namespace {

constexpr const char* kContext = "linear solve";

}  // namespace

Result<Matrix> cholesky_factor(const Matrix& a) {
  TRY_STATUS(check_square(a, kContext));
  const std::size_t n = a.size();
  Matrix l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    TRY_STATUS(poll_stop_per_row(n));
    const std::span<const double> row = std::span(l[i]).first(i);
    // The pivot is A's diagonal less the squares already in row i of L. For A = [[4,2],[2,5]], row
    // 0 gives L00 = 2 and L10 = 2/2 = 1, then row 1 gives 5 - 1 = 4, so L11 = 2.
    const double d = a[i][i] - dot(row, row);
    if (d <= 0)
      return fail(EngineError::invalid_config("matrix is not positive-definite", kContext));
    l[i][i] = std::sqrt(d);
    for (std::size_t r = i + 1; r < n; ++r)
      l[r][i] = (a[r][i] - dot(std::span(l[r]).first(i), l[i])) / l[i][i];
  }
  return l;
}

std::vector<double> cholesky_solve(const Matrix& l, const std::vector<double>& b) {
  const std::size_t n = l.size();
  std::vector<double> y(n), x(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = (b[i] - dot(std::span(l[i]).first(i), y)) / l[i][i];
  // Counts i down from n-1 to 0; the test comes before the decrement, so it stops without wrapping
  // and runs no pass when n is 0.
  for (std::size_t i = n; i-- > 0;) {
    double sum = -0.0;
    for (std::size_t k = i + 1; k < n; ++k) sum += l[k][i] * x[k];
    x[i] = (y[i] - sum) / l[i][i];
  }
  return x;
}

Result<std::vector<double>> solve_spd(const Matrix& a, const std::vector<double>& b) {
  TRY_STATUS(check_square(a, kContext));
  const std::size_t n = a.size();
  if (b.size() != n)
    return fail(EngineError::invalid_config(
        fmt::format("the {0}x{0} matrix does not match the right-hand side of length {1}", n,
                    b.size()),
        kContext));
  const Matrix l = TRY(cholesky_factor(a));
  return cholesky_solve(l, b);
}

}  // namespace tolvar
