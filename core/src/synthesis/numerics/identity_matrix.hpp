#pragma once
// The n x n identity, which the covariance of a search starts from and the projections use as
// their quadratic cost.
#include <cstddef>

#include "synthesis/numerics/matrix.hpp"

namespace tolvar {

inline Matrix identity_matrix(std::size_t n) {
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) m[i][i] = 1.0;
  return m;
}

}  // namespace tolvar
