#include "synthesis/qp/active_set_qp.hpp"

#include <cmath>
#include <limits>

#include "synthesis/numerics/identity_matrix.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// No row.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// A row counts as violated once it misses by more than this share of (|g.x| + |h| + 1), inside
// the safety filter's acceptance, so that rounding alone brings no row in.
constexpr double kViolation = 0x1p-49;
// A new row whose part outside the span of the active rows is below this share of its length
// depends on them: its primal step is taken as null.
constexpr double kDependence = 0x1p-40;

// The inner products of this method start from +0, so a sum of -0 products is +0 here.
double dot_from_zero(const std::vector<double>& a, const std::vector<double>& b) {
  return dot(a, b, 0.0);
}

// Q (n x n, orthogonal) and R (q x q, upper triangular) with [g_a' for a in active] = Q [R; 0],
// by Householder reflections.
struct Factors {
  Matrix q;
  Matrix r;
};

Factors factor(const Matrix& g, const std::vector<std::size_t>& active, std::size_t n) {
  const std::size_t count = active.size();
  Matrix a(n, std::vector<double>(count));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < count; ++j) a[i][j] = g[active[j]][i];
  Factors f{identity_matrix(n), Matrix(count, std::vector<double>(count, 0.0))};
  std::vector<double> v(n);
  for (std::size_t j = 0; j < count; ++j) {
    double norm = 0.0;
    for (std::size_t i = j; i < n; ++i) norm += a[i][j] * a[i][j];
    norm = std::sqrt(norm);
    if (norm == 0.0) continue;
    // The reflection maps column j onto alpha e_j; alpha takes the sign that avoids cancellation.
    const double alpha = a[j][j] > 0 ? -norm : norm;
    for (std::size_t i = j; i < n; ++i) v[i] = a[i][j];
    v[j] -= alpha;
    double vv = 0.0;
    for (std::size_t i = j; i < n; ++i) vv += v[i] * v[i];
    for (std::size_t c = j; c < count; ++c) {
      double s = 0.0;
      for (std::size_t i = j; i < n; ++i) s += v[i] * a[i][c];
      const double scale = 2 * s / vv;
      for (std::size_t i = j; i < n; ++i) a[i][c] -= scale * v[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (std::size_t k = j; k < n; ++k) s += f.q[i][k] * v[k];
      const double scale = 2 * s / vv;
      for (std::size_t k = j; k < n; ++k) f.q[i][k] -= scale * v[k];
    }
  }
  for (std::size_t j = 0; j < count; ++j)
    for (std::size_t c = j; c < count; ++c) f.r[j][c] = a[j][c];
  return f;
}

// y with R y = b (transposed: R' y = b), R upper triangular.
std::vector<double> triangular_solve(const Matrix& r, const std::vector<double>& b,
                                     bool transposed) {
  const std::size_t count = b.size();
  std::vector<double> y(count);
  for (std::size_t step = 0; step < count; ++step) {
    const std::size_t j = transposed ? step : count - 1 - step;
    double sum = b[j];
    for (std::size_t k = 0; k < count; ++k) {
      const bool known = transposed ? k < j : k > j;
      if (known) sum -= (transposed ? r[k][j] : r[j][k]) * y[k];
    }
    y[j] = sum / r[j][j];
  }
  return y;
}

// Moves x by the shortest step onto the active rows as equalities, which they are in exact
// arithmetic: the accumulated steps drift by rounding.
void settle_onto_active(const Factors& f, const Matrix& g, const std::vector<double>& h,
                        const std::vector<std::size_t>& active, std::vector<double>& x) {
  std::vector<double> residual(active.size());
  for (std::size_t j = 0; j < active.size(); ++j)
    residual[j] = h[active[j]] - dot_from_zero(g[active[j]], x);
  const std::vector<double> y = triangular_solve(f.r, residual, true);
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < y.size(); ++j) x[i] += f.q[i][j] * y[j];
}

// The inactive row farthest (in distance) on the wrong side of x, or kNone when none misses by
// more than rounding.
std::size_t most_violated(const Matrix& g, const std::vector<double>& h,
                          const std::vector<bool>& is_active, const std::vector<double>& x) {
  std::size_t worst = kNone;
  double worst_distance = 0.0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    if (is_active[k]) continue;
    const double value = dot_from_zero(g[k], x), miss = value - h[k];
    if (!(miss > kViolation * (std::abs(value) + std::abs(h[k]) + 1.0))) continue;
    const double norm = std::sqrt(dot_from_zero(g[k], g[k]));
    const double distance = norm > 0 ? miss / norm : kInf;
    if (worst == kNone || distance > worst_distance) {
      worst = k;
      worst_distance = distance;
    }
  }
  return worst;
}

}  // namespace

ActiveSetSolution project_onto_rows(const std::vector<double>& target, const Matrix& g,
                                    const std::vector<double>& h, std::uint64_t max_changes) {
  const std::size_t n = target.size();
  ActiveSetSolution out{ActiveSetStatus::unfinished, target};
  std::vector<double>& x = out.x;
  std::vector<std::size_t> active;
  std::vector<bool> is_active(h.size(), false);
  std::vector<double> multipliers;  // of the active rows, never negative
  std::size_t adding = kNone;       // the row being brought in
  double adding_multiplier = 0.0;
  for (std::uint64_t changes = 0;; ++changes) {
    const Factors f = factor(g, active, n);
    settle_onto_active(f, g, h, active, x);
    if (adding == kNone) {
      adding = most_violated(g, h, is_active, x);
      adding_multiplier = 0.0;
      if (adding == kNone) {
        out.status = ActiveSetStatus::solved;
        return out;
      }
    }
    if (changes == max_changes || stop_requested()) return out;
    const std::size_t p = adding, count = active.size();

    // e = Q' g_p: its first `count` entries give the dual direction R^-1 e, the rest the primal
    // step -Q2 e2, which keeps the active rows tight and moves row p by -|e2|^2 per unit.
    std::vector<double> e(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t r = 0; r < n; ++r) e[i] += f.q[r][i] * g[p][r];
    const std::vector<double> dual_direction =
        triangular_solve(f.r, std::vector<double>(e.begin(), e.begin() + count), false);
    double outside = 0.0;
    for (std::size_t i = count; i < n; ++i) outside += e[i] * e[i];
    const bool dependent = !(outside > kDependence * kDependence * dot_from_zero(g[p], g[p]));

    // The partial step: the largest before an active multiplier reaches 0.
    double partial = kInf;
    std::size_t drop = count;
    for (std::size_t j = 0; j < count; ++j)
      if (dual_direction[j] > 0 && multipliers[j] / dual_direction[j] < partial) {
        partial = multipliers[j] / dual_direction[j];
        drop = j;
      }
    // The full step: row p reached.
    const double miss = std::max(0.0, dot_from_zero(g[p], x) - h[p]);
    const double full = dependent ? kInf : miss / outside;
    const double step = std::min(partial, full);
    if (step == kInf) {
      out.status = ActiveSetStatus::infeasible;
      return out;
    }

    if (!dependent)
      for (std::size_t i = 0; i < n; ++i) {
        double move = 0.0;
        for (std::size_t c = count; c < n; ++c) move += f.q[i][c] * e[c];
        x[i] -= step * move;
      }
    for (std::size_t j = 0; j < count; ++j)
      multipliers[j] = std::max(0.0, multipliers[j] - step * dual_direction[j]);
    adding_multiplier += step;
    if (full <= partial) {
      active.push_back(p);
      is_active[p] = true;
      multipliers.push_back(adding_multiplier);
      adding = kNone;
    } else {
      is_active[active[drop]] = false;
      active.erase(active.begin() + static_cast<std::ptrdiff_t>(drop));
      multipliers.erase(multipliers.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }
}

}  // namespace tolvar
