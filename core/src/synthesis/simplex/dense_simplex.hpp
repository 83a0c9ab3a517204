#pragma once
// A dense primal simplex over a tableau in canonical form: every row has a basic column whose
// entries are 1 in that row and 0 elsewhere, and the basic solution (each basic column at its
// row's right-hand side, every other column at 0) is feasible. The relaxations of the
// mixed-integer search are small enough that a dense tableau rebuilt for each one is simplest.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvar {

// Stored row by row: pricing and pivots then run along whole rows, element by element, which
// the compiler turns into vector instructions without reordering any sum.
struct Tableau {
  std::size_t rows = 0, columns = 0;
  std::vector<double> entries;  // row-major, rows x columns
  std::vector<double> rhs;
  std::vector<std::size_t> basis;              // the basic column of each row
  std::vector<std::size_t> pivot_row_nonzero;  // scratch of simplex_pivot

  Tableau(std::size_t row_count, std::size_t column_count);
  double* row(std::size_t r) { return entries.data() + r * columns; }
  const double* row(std::size_t r) const { return entries.data() + r * columns; }
  double& at(std::size_t r, std::size_t c) { return entries[r * columns + c]; }
};

// Stops a simplex that would not end: the entering and leaving rules work with tolerances, so
// near-ties can cycle or stall. One budget covers all the pivots of one relaxation, and the
// clock is read every few hundred pivots (every pivot, for a tableau so large that a pivot
// takes a millisecond) so that a relaxation cannot outlive the search's deadline by much.
class PivotBudget {
 public:
  using Clock = std::chrono::steady_clock;
  PivotBudget(std::uint64_t max_pivots, Clock::time_point deadline, std::size_t tableau_cells);

  // Counts one pivot; false when the cap is reached, the deadline has passed or the call is
  // asked to stop.
  bool spend();
  std::uint64_t used() const { return used_; }

 private:
  std::uint64_t max_pivots_;
  Clock::time_point deadline_;
  std::uint64_t clock_interval_;
  std::uint64_t used_ = 0;
};

enum class SimplexOutcome : std::uint8_t { Optimal, Unbounded, Stopped };

// Maximises sum costs[j] * column j from a canonical tableau. A column with cost -inf never
// enters (and prices at -1e18 while basic); so do the columns past costs.size(), which are
// moreover neither read nor kept up to date. Entering: the lowest-numbered column whose reduced
// cost exceeds 1e-9. Leaving: the smallest ratio rhs / entry over entries above 1e-9 times the
// column's largest magnitude (or 1 if that is smaller); ratios within 1e-9 of each other go to
// the row whose basic column has the smaller index. Prices are recomputed from scratch at every
// step.
SimplexOutcome simplex_maximise(Tableau& tableau, std::span<const double> costs,
                                PivotBudget& budget);

// Makes `column` basic in `row`: divides the row by the pivot entry and subtracts multiples of
// it from every other row with a nonzero entry in that column, over the first `width` columns.
void simplex_pivot(Tableau& tableau, std::size_t row, std::size_t column, std::size_t width);

}  // namespace tolvar
