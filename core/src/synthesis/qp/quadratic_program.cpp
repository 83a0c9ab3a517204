#include "synthesis/qp/quadratic_program.hpp"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "synthesis/numerics/adaptive_step.hpp"
#include "synthesis/numerics/linear_solve.hpp"
#include "synthesis/numerics/matrix_shape.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr const char* kContext = "quadratic program";

// The dual D(lambda) = -1/2 v'w - h'lambda with w = q + G'lambda and v = P^-1 w, whose
// gradient is -(G v) - h. Its maximiser over lambda >= 0 gives the primal solution x = -v.
class Dual {
 public:
  Dual(const QuadraticProgram& program, Matrix inverse)
      : program_(program), inverse_(std::move(inverse)) {}

  struct Point {
    std::vector<double> lambda;
    double value = 0;
    std::vector<double> gradient;
  };

  Point at(std::vector<double> lambda) const {
    const std::vector<double> w = shifted_cost(lambda);
    const std::vector<double> v = times_inverse(w);
    Point point{std::move(lambda), 0, std::vector<double>(program_.h.size())};
    point.value = -0.5 * dot(v, w) - dot(program_.h, point.lambda);
    for (std::size_t k = 0; k < program_.h.size(); ++k)
      point.gradient[k] = -dot(program_.g[k], v) - program_.h[k];
    return point;
  }

  std::vector<double> primal(const std::vector<double>& lambda) const {
    std::vector<double> x = times_inverse(shifted_cost(lambda));
    for (double& e : x) e = -e;
    return x;
  }

 private:
  // w = q + G'lambda.
  std::vector<double> shifted_cost(const std::vector<double>& lambda) const {
    std::vector<double> w(program_.q.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      double sum = -0.0;
      for (std::size_t k = 0; k < lambda.size(); ++k) sum += program_.g[k][i] * lambda[k];
      w[i] = program_.q[i] + sum;
    }
    return w;
  }
  std::vector<double> times_inverse(const std::vector<double>& w) const {
    std::vector<double> v(w.size());
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = dot(inverse_[i], w);
    return v;
  }

  const QuadraticProgram& program_;
  Matrix inverse_;
};

// The multipliers after projected gradient ascent from 0 over lambda >= 0. An accepted trial
// strictly raises the value, so the current point is always the best one seen.
std::vector<double> dual_ascent(const Dual& dual, std::size_t constraints,
                                std::uint64_t max_iters) {
  Dual::Point current = dual.at(std::vector<double>(constraints, 0.0));
  AdaptiveStep step;
  for (std::uint64_t trial = 0; trial < max_iters; ++trial) {
    if (stop_requested()) break;  // the caller asks again and drops these multipliers
    std::vector<double> y(constraints);
    for (std::size_t k = 0; k < constraints; ++k) {
      const double moved = current.lambda[k] + step.size() * current.gradient[k];
      y[k] = std::isnan(moved) ? 0.0 : std::max(0.0, moved);
    }
    Dual::Point candidate = dual.at(std::move(y));
    if (candidate.value > current.value) {
      current = std::move(candidate);
      step.grow();
    } else if (!step.shrink()) {
      break;
    }
  }
  return std::move(current.lambda);
}

}  // namespace

Result<std::vector<double>> solve_qp(const QuadraticProgram& program, std::uint64_t max_iters) {
  const std::size_t n = program.q.size(), m = program.h.size();
  TRY_STATUS(check_shape(program.p, n, n,
                         fmt::format("P must be {0}x{0} to match q of length {0}", n), kContext));
  TRY_STATUS(check_shape(
      program.g, m, n,
      fmt::format("G must be {}x{}, one row per constraint in h and one column per variable", m, n),
      kContext));
  // Column i of P^-1 solves P x = e_i; P^-1 is symmetric, so the columns serve as its rows.
  const Matrix l = TRY(cholesky_factor(program.p));
  Matrix inverse(n);
  for (std::size_t i = 0; i < n; ++i) {
    TRY_STATUS(poll_stop_per_row(n));
    std::vector<double> unit(n, 0.0);
    unit[i] = 1.0;
    inverse[i] = cholesky_solve(l, unit);
  }
  const Dual dual(program, std::move(inverse));
  const std::vector<double> multipliers = dual_ascent(dual, m, max_iters);
  TRY_STATUS(poll_stop());
  return dual.primal(multipliers);
}

}  // namespace tolvar
