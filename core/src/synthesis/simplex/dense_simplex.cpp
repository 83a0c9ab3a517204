#include "synthesis/simplex/dense_simplex.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/limits.hpp"
#include "util/memory_budget.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kTolerance = 1e-9;
// The price of a row whose basic column is barred from entering: large enough to dominate,
// finite so that it cannot make NaN prices out of zeros.
constexpr double kExcludedPrice = -1e18;
constexpr double kExcluded = -std::numeric_limits<double>::infinity();

}  // namespace

Tableau::Tableau(std::size_t row_count, std::size_t column_count)
    : rows(row_count),
      columns(column_count),
      entries(
          buffer_elements({row_count, column_count}, sizeof(double),
                          "a simplex tableau of {} rows and {} columns", row_count, column_count),
          0.0),
      rhs(row_count, 0.0),
      basis(row_count, 0) {}

PivotBudget::PivotBudget(std::uint64_t max_pivots, Clock::time_point deadline,
                         std::size_t tableau_cells)
    : max_pivots_(max_pivots), deadline_(deadline) {
  clock_interval_ = std::clamp<std::uint64_t>(
      limits::kSimplexCellsBetweenClockReads / std::max<std::size_t>(tableau_cells, 1), 1,
      limits::kMaxSimplexPivotsBetweenClockReads);
}

bool PivotBudget::spend() {
  if (used_ >= max_pivots_ || stop_requested()) return false;
  ++used_;
  return used_ % clock_interval_ != 0 || Clock::now() < deadline_;
}

void simplex_pivot(Tableau& tableau, std::size_t row, std::size_t column, std::size_t width) {
  double* __restrict pivot_row = tableau.row(row);
  const double pivot = pivot_row[column];
  std::vector<std::size_t>& nonzero = tableau.pivot_row_nonzero;
  nonzero.clear();
  for (std::size_t j = 0; j < width; ++j) {
    pivot_row[j] /= pivot;
    if (pivot_row[j] != 0) nonzero.push_back(j);
  }
  tableau.rhs[row] /= pivot;
  // A sparse pivot row changes few entries of each row; a dense one is cheaper to subtract
  // whole, with vector instructions (the entries it leaves out it would change by 0).
  const bool sparse = nonzero.size() * 4 < width;
  for (std::size_t r = 0; r < tableau.rows; ++r) {
    if (r == row) continue;
    double* __restrict target = tableau.row(r);
    const double factor = target[column];
    if (factor == 0) continue;
    if (sparse) {
      for (const std::size_t j : nonzero) target[j] -= factor * pivot_row[j];
    } else {
      for (std::size_t j = 0; j < width; ++j) target[j] -= factor * pivot_row[j];
    }
    tableau.rhs[r] -= factor * tableau.rhs[row];
  }
  tableau.basis[row] = column;
}

SimplexOutcome simplex_maximise(Tableau& tableau, std::span<const double> costs,
                                PivotBudget& budget) {
  const std::size_t width = costs.size(), height = tableau.rows;
  if (height == 0) {
    for (const double cost : costs)
      if (cost != kExcluded && cost > kTolerance) return SimplexOutcome::Unbounded;
    return SimplexOutcome::Optimal;
  }
  std::vector<double> priced(width);
  while (true) {
    // priced[j] = the prices times column j, summed row by row; rows priced at 0 add nothing.
    std::fill(priced.begin(), priced.end(), 0.0);
    double* __restrict sums = priced.data();
    for (std::size_t r = 0; r < height; ++r) {
      const std::size_t basic = tableau.basis[r];
      const double cost = basic < width ? costs[basic] : kExcluded;
      const double price = cost == kExcluded ? kExcludedPrice : cost;
      if (price == 0) continue;
      const double* __restrict entries = tableau.row(r);
      for (std::size_t j = 0; j < width; ++j) sums[j] += price * entries[j];
    }
    std::size_t entering = width;
    for (std::size_t j = 0; j < width; ++j)
      if (costs[j] != kExcluded && costs[j] - priced[j] > kTolerance) {
        entering = j;
        break;
      }
    if (entering == width) return SimplexOutcome::Optimal;

    // A pivot far smaller than the rest of its column scales the round-off of its row by its
    // inverse: beside big-M entries in the thousands, one pivot on 1e-9 wrecks the tableau, and
    // the simplex then wanders until its budget ends or stops at a point far outside the program.
    // So the pivot tolerance grows with the column's largest magnitude.
    double column_scale = 1;
    for (std::size_t r = 0; r < height; ++r)
      column_scale = std::max(column_scale, std::abs(tableau.at(r, entering)));
    const double pivot_floor = kTolerance * column_scale;
    std::size_t leaving = height;
    double best_ratio = 0;
    for (std::size_t r = 0; r < height; ++r) {
      const double entry = tableau.at(r, entering);
      if (!(entry > pivot_floor)) continue;
      const double ratio = tableau.rhs[r] / entry;
      if (leaving == height || ratio < best_ratio - kTolerance ||
          (std::abs(ratio - best_ratio) <= kTolerance &&
           tableau.basis[r] < tableau.basis[leaving])) {
        leaving = r;
        best_ratio = ratio;
      }
    }
    if (leaving == height) return SimplexOutcome::Unbounded;
    if (!budget.spend()) return SimplexOutcome::Stopped;
    simplex_pivot(tableau, leaving, entering, width);
  }
}

}  // namespace tolvar
