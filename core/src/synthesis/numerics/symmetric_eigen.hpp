#pragma once
// All eigenvalues and eigenvectors of a real symmetric matrix by the cyclic Jacobi method. The
// CMA-ES search decomposes its covariance with it every generation and its results must repeat
// to the last bit, so the order of every rotation and rounding is fixed here, with fused
// multiply-adds in two places only, asked for by name.
#include <vector>

#include "synthesis/numerics/matrix.hpp"
#include "util/result.hpp"

namespace tolvar {

struct SymmetricEigen {
  std::vector<double> values;  // in the order of the diagonal positions, not sorted
  Matrix vectors;              // vectors[i]: the unit eigenvector of values[i]
};

// Symmetry is assumed, not checked: only the upper triangle decides the rotations. At most 100
// sweeps; a sweep runs only while the squares above the diagonal sum to more than 1e-28 (NaN
// entries therefore run all 100). Refuses (context "eigendecomposition") a non-square matrix.
Result<SymmetricEigen> symmetric_eigen(const Matrix& rows);

}  // namespace tolvar
