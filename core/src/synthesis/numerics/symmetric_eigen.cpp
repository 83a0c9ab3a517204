#include "synthesis/numerics/symmetric_eigen.hpp"

#include <cmath>
#include <limits>

#include "synthesis/numerics/linear_solve.hpp"  // poll_stop_per_row
#include "synthesis/numerics/matrix_shape.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kConverged = 1e-28;  // sum of the squares above the diagonal

// A square matrix in one row-major block, so a rotation's passes run over contiguous memory.
class Square {
 public:
  explicit Square(std::size_t n) : n_(n), cells_(n * n, 0.0) {}
  double& at(std::size_t row, std::size_t column) { return cells_[row * n_ + column]; }
  double* row(std::size_t r) { return cells_.data() + r * n_; }

 private:
  std::size_t n_;
  std::vector<double> cells_;
};

// Rotates rows p and q of a block: (f, g) -> (c f - s g, c g + s f) element by element. The two
// rows never overlap, which lets the compiler use vector instructions without reordering any
// rounding.
void rotate_rows(double* __restrict p_row, double* __restrict q_row, std::size_t n, double c,
                 double s) {
  for (std::size_t j = 0; j < n; ++j) {
    const double f = p_row[j], g = q_row[j];
    p_row[j] = c * f - s * g;
    q_row[j] = c * g + s * f;
  }
}

double off_diagonal_squares(Square& a, std::size_t n) {
  double sum = 0.0;
  for (std::size_t p = 0; p < n; ++p)
    for (std::size_t q = p + 1; q < n; ++q) sum += a.at(p, q) * a.at(p, q);
  return sum;
}

// +1 or -1 by the sign bit (so -0 gives -1), NaN for NaN.
double sign_of(double x) {
  if (std::isnan(x)) return x;
  return std::signbit(x) ? -1.0 : 1.0;
}

// Zeroes a[p][q] (and a[q][p]) by a plane rotation, accumulated into the eigenvectors, which
// are kept as rows (the transpose of V) so that their pass runs over contiguous memory.
void rotate(Square& a, Square& vectors, std::size_t n, std::size_t p, std::size_t q) {
  const double apq = a.at(p, q);
  if (std::fabs(apq) <= std::numeric_limits<double>::min()) return;  // NaN is rotated
  const double theta = (a.at(q, q) - a.at(p, p)) / (apq + apq);
  const double t = sign_of(theta) / (std::fabs(theta) + std::sqrt(std::fma(theta, theta, 1.0)));
  const double c = 1.0 / std::sqrt(std::fma(t, t, 1.0));
  const double s = t * c;
  for (std::size_t k = 0; k < n; ++k) {
    const double f = a.at(k, p), g = a.at(k, q);
    a.at(k, p) = c * f - s * g;
    a.at(k, q) = s * f + c * g;
  }
  rotate_rows(a.row(p), a.row(q), n, c, s);
  // V[k][p] <- c f - s g and V[k][q] <- s f + c g: the same products as the rows' pass, since
  // s f + c g and c g + s f round alike.
  rotate_rows(vectors.row(p), vectors.row(q), n, c, s);
}

}  // namespace

Result<SymmetricEigen> symmetric_eigen(const Matrix& rows) {
  TRY_STATUS(check_square(rows, "eigendecomposition"));
  const std::size_t n = rows.size();
  Square a(n), vectors(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) a.at(i, j) = rows[i][j];
    vectors.at(i, i) = 1.0;
  }
  for (int sweep = 0; sweep < limits::kMaxJacobiSweeps && n > 0; ++sweep) {
    TRY_STATUS(poll_stop());
    if (off_diagonal_squares(a, n) <= kConverged) break;
    for (std::size_t p = 0; p + 1 < n; ++p) {
      TRY_STATUS(poll_stop_per_row(n));
      for (std::size_t q = p + 1; q < n; ++q) rotate(a, vectors, n, p, q);
    }
  }
  SymmetricEigen result;
  result.values.resize(n);
  result.vectors.assign(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    result.values[i] = a.at(i, i);
    for (std::size_t k = 0; k < n; ++k) result.vectors[i][k] = vectors.at(i, k);
  }
  return result;
}

}  // namespace tolvar
