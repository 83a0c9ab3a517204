#pragma once
// Dense solves of symmetric positive-definite systems by Cholesky factorisation. The problems of
// synthesis are small (up to a few hundred unknowns), so plain loops over rows suffice.
#include <vector>

#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

// The lower-triangular L with A = L L^T, read from the lower triangle of A only (the upper is
// ignored). Refuses (context "linear solve") a non-square A and a non-positive pivot; a NaN pivot
// passes and spreads into the result.
Result<Matrix> cholesky_factor(const Matrix& a);

// x with L L^T x = b, by forward then back substitution; b has one entry per row of L.
std::vector<double> cholesky_solve(const Matrix& l, const std::vector<double>& b);

// x with A x = b: the shape checks (A square, then b's length), then the factor and the solve.
Result<std::vector<double>> solve_spd(const Matrix& a, const std::vector<double>& b);

// For dense loops over the rows of an n by n matrix: EngineError::stopped() once the call is
// asked to stop, when n is wide enough that a row costs tens of microseconds; a narrower matrix
// is done sooner than one row of a wide one, and its loops do not ask.
inline Status poll_stop_per_row(std::size_t n) {
  constexpr std::size_t kWidestUnasked = 127;
  return n > kWidestUnasked ? poll_stop() : Status{};
}

}  // namespace tolvar
