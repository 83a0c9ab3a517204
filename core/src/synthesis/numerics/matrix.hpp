#pragma once
// The dense matrices of synthesis, stored as rows of floats, and the inner product that their
// loops share.
#include <cstddef>
#include <vector>

namespace tolvar {

using Matrix = std::vector<std::vector<double>>;

// sum a[i] * b[i] over the indices of a (b has at least as many), added in index order to
// `start`; a and b are rows, vectors or spans of doubles. The default -0 is the identity of the
// sum: a sum of -0 products, or of none, stays -0 and any other sum is the plain one. From +0,
// such a sum is +0 instead.
template <class Left, class Right>
double dot(const Left& a, const Right& b, double start = -0.0) {
  double sum = start;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace tolvar
