#pragma once
// The pieces the CMA-ES search is built from: recombination weights, products with the square
// root of the covariance (and its inverse) from an eigen-decomposition, and the rank-one plus
// rank-mu covariance update. Results must repeat to the last bit for a seed, so every sum runs
// in index order from -0 and every product is written in the order it is rounded.
#include <cstddef>
#include <span>
#include <vector>

#include "synthesis/numerics/matrix.hpp"

namespace tolvar {

struct CmaWeights {
  std::vector<double> weights;  // decreasing, positive, summing to 1
  double mu_eff = 0;            // 1 / sum of the squared weights
};

// w_i proportional to ln(mu + 1/2) - ln i for i = 1 .. mu (mu >= 1): only positive weights, the
// better half of a generation recombined.
CmaWeights cma_weights(std::size_t mu);

// sum_i vectors[i] * (scales[i] * (vectors[i] . z)) over the rows that have a scale factor: with
// the orthonormal eigenvectors of C and the square roots of its eigenvalues this is C^(1/2) z,
// with their reciprocals C^(-1/2) z. Dot products run over the common length of a row and z.
std::vector<double> eigen_scaled_product(const Matrix& vectors, std::span<const double> scales,
                                         std::span<const double> z);

// A candidate of one generation: its score and its step y, the deviation from the old mean
// before it was scaled by the step size.
struct RankedStep {
  double score;
  std::vector<double> step;
};

// Best first: a stable sort by score under the IEEE total order, so equal scores keep candidate
// order, a NaN with the sign bit clear ranks above +inf and one with it set below -inf.
void rank_by_score(std::span<RankedStep> steps);

// C_ij = ((p_c,i * c1) * p_c,j + C_ij * a) + e_ij * c_mu, where e_ij = sum_k (w_k y_k,i) y_k,j
// over the best min(weights, ranked) steps, best first.
void update_covariance(Matrix& c, std::span<const double> path, std::span<const double> weights,
                       double a, double c1, double c_mu, std::span<const RankedStep> ranked);

}  // namespace tolvar
