#include "synthesis/simplex/lp_relaxation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "synthesis/simplex/dense_simplex.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kTolerance = 1e-9;
// Phase one ends feasible when the artificial columns still basic sum to at most this.
constexpr double kFeasibilityTolerance = 1e-6;

// How a program variable stands on the nonnegative columns: offset + sign * column, or, when
// split, column - (column + 1).
struct Substitution {
  std::size_t column;
  double offset;
  double sign;
  bool split;
};

struct ShiftedRow {
  std::vector<std::pair<std::size_t, double>> terms;  // over the structural columns
  double rhs;
  RowSense sense;
};

// The program over nonnegative columns: x = lower + x' (with the row x' <= upper - lower when
// both are finite), x = upper - x', or x = x+ - x-; bound rows first, then the program's rows
// with their right-hand sides moved by the offsets.
struct ShiftedProgram {
  std::vector<Substitution> substitutions;
  std::size_t structural = 0;
  std::vector<ShiftedRow> rows;
  std::vector<double> costs;  // per structural column
  double objective_constant = 0;
};

void add_shifted_term(ShiftedRow& row, const Substitution& s, double coefficient) {
  if (s.split) {
    row.terms.emplace_back(s.column, coefficient);
    row.terms.emplace_back(s.column + 1, -coefficient);
    return;
  }
  row.terms.emplace_back(s.column, coefficient * s.sign);
  row.rhs -= coefficient * s.offset;
}

ShiftedProgram shift_program(std::span<const double> lower, std::span<const double> upper,
                             std::span<const double> objective, std::span<const MilpRow> rows) {
  ShiftedProgram p;
  p.substitutions.reserve(lower.size());
  for (std::size_t v = 0; v < lower.size(); ++v) {
    if (std::isfinite(lower[v])) {
      p.substitutions.push_back({p.structural, lower[v], 1.0, false});
      if (std::isfinite(upper[v]))
        p.rows.push_back({{{p.structural, 1.0}}, upper[v] - lower[v], RowSense::LessEqual});
      p.structural += 1;
    } else if (std::isfinite(upper[v])) {
      p.substitutions.push_back({p.structural++, upper[v], -1.0, false});
    } else {
      p.substitutions.push_back({p.structural, 0.0, 1.0, true});
      p.structural += 2;
    }
  }
  for (const MilpRow& row : rows) {
    ShiftedRow& target = p.rows.emplace_back(ShiftedRow{{}, row.rhs, row.sense});
    target.terms.reserve(row.terms.size() + 1);
    for (const auto& [v, coefficient] : row.terms)
      add_shifted_term(target, p.substitutions[v], coefficient);
  }
  p.costs.assign(p.structural, 0.0);
  for (std::size_t v = 0; v < objective.size(); ++v) {
    if (objective[v] == 0) continue;
    const Substitution& s = p.substitutions[v];
    if (s.split) {
      p.costs[s.column] += objective[v];
      p.costs[s.column + 1] -= objective[v];
    } else {
      p.costs[s.column] += objective[v] * s.sign;
      p.objective_constant += objective[v] * s.offset;
    }
  }
  return p;
}

// Rows with a negative right-hand side negated; a slack per inequality (+1 for <=, -1 for >=,
// times the row's sign); an artificial column per row, basic in it. Columns: structural, then
// slacks, then artificials, each group in row order.
std::size_t first_artificial_column(const ShiftedProgram& p) {
  std::size_t slacks = 0;
  for (const ShiftedRow& row : p.rows) slacks += row.sense != RowSense::Equal;
  return p.structural + slacks;
}

// Whether the tableau of rows x columns doubles stays within the limit on its bytes.
bool tableau_fits(std::size_t rows, std::size_t columns) {
  std::size_t cells;
  return !__builtin_mul_overflow(rows, columns, &cells) &&
         cells <= limits::kMaxSimplexTableauBytes / sizeof(double);
}

Tableau initial_tableau(const ShiftedProgram& p, std::size_t first_artificial) {
  const std::size_t row_count = p.rows.size();
  Tableau tableau(row_count, first_artificial + row_count);
  std::size_t slack = p.structural;
  for (std::size_t r = 0; r < row_count; ++r) {
    const ShiftedRow& row = p.rows[r];
    double* entries = tableau.row(r);
    for (const auto& [column, coefficient] : row.terms) entries[column] += coefficient;
    double sign = 1.0;
    tableau.rhs[r] = row.rhs;
    if (row.rhs < 0) {
      sign = -1.0;
      for (std::size_t j = 0; j < p.structural; ++j) entries[j] = -entries[j];
      tableau.rhs[r] = -row.rhs;
    }
    if (row.sense == RowSense::LessEqual) entries[slack++] = sign;
    if (row.sense == RowSense::GreaterEqual) entries[slack++] = -sign;
    entries[first_artificial + r] = 1.0;
    tableau.basis[r] = first_artificial + r;
  }
  return tableau;
}

// A row left on its artificial column has no usable entry: it repeats other rows. It is dropped
// rather than priced in the second phase, where any price that keeps its artificial column out
// would turn the row's round-off into reduced costs.
void drop_redundant_rows(Tableau& tableau, std::size_t first_artificial) {
  std::size_t kept = 0;
  for (std::size_t r = 0; r < tableau.rows; ++r) {
    if (tableau.basis[r] >= first_artificial) continue;
    if (kept != r) {
      std::copy_n(tableau.row(r), tableau.columns, tableau.row(kept));
      tableau.rhs[kept] = tableau.rhs[r];
      tableau.basis[kept] = tableau.basis[r];
    }
    ++kept;
  }
  tableau.rows = kept;
  tableau.entries.resize(kept * tableau.columns);
  tableau.rhs.resize(kept);
  tableau.basis.resize(kept);
}

// Maximises minus the sum of the artificial columns; then each row whose artificial column is
// still basic (at nearly zero) hands it to the first other column with a usable entry, and a
// row without one, being redundant, is dropped. The relaxation's status when it fails.
std::optional<RelaxationStatus> phase_one(Tableau& tableau, std::size_t first_artificial,
                                          PivotBudget& budget) {
  std::vector<double> costs(tableau.columns, 0.0);
  std::fill(costs.begin() + first_artificial, costs.end(), -1.0);
  switch (simplex_maximise(tableau, costs, budget)) {
    case SimplexOutcome::Optimal:
      break;
    case SimplexOutcome::Unbounded:
      return RelaxationStatus::Infeasible;
    case SimplexOutcome::Stopped:
      return RelaxationStatus::Stopped;
  }
  double infeasibility = 0;
  for (std::size_t r = 0; r < tableau.rows; ++r)
    if (tableau.basis[r] >= first_artificial) infeasibility += tableau.rhs[r];
  if (infeasibility > kFeasibilityTolerance) return RelaxationStatus::Infeasible;
  for (std::size_t r = 0; r < tableau.rows; ++r) {
    if (tableau.basis[r] < first_artificial) continue;
    for (std::size_t j = 0; j < first_artificial; ++j)
      if (std::abs(tableau.at(r, j)) > kTolerance) {
        if (!budget.spend()) return RelaxationStatus::Stopped;
        simplex_pivot(tableau, r, j, tableau.columns);
        break;
      }
  }
  drop_redundant_rows(tableau, first_artificial);
  return std::nullopt;
}

// The program's objective, the artificial columns barred from entering. Nothing reads their
// entries any more, so pivots leave them as they are.
std::optional<RelaxationStatus> phase_two(Tableau& tableau, const ShiftedProgram& p,
                                          std::size_t first_artificial, PivotBudget& budget) {
  std::vector<double> costs(first_artificial, 0.0);
  std::copy(p.costs.begin(), p.costs.end(), costs.begin());
  switch (simplex_maximise(tableau, costs, budget)) {
    case SimplexOutcome::Optimal:
      return std::nullopt;
    case SimplexOutcome::Unbounded:
      return RelaxationStatus::Unbounded;
    case SimplexOutcome::Stopped:
      return RelaxationStatus::Stopped;
  }
  return std::nullopt;
}

// Basic structural columns at their rows' right-hand sides, the rest at 0, mapped back onto the
// program's variables.
void read_solution(const Tableau& tableau, const ShiftedProgram& p, Relaxation& result) {
  std::vector<double> column_values(p.structural, 0.0);
  for (std::size_t r = 0; r < tableau.rows; ++r)
    if (tableau.basis[r] < p.structural) column_values[tableau.basis[r]] = tableau.rhs[r];
  result.values.resize(p.substitutions.size());
  for (std::size_t v = 0; v < p.substitutions.size(); ++v) {
    const Substitution& s = p.substitutions[v];
    result.values[v] = s.split ? column_values[s.column] - column_values[s.column + 1]
                               : s.offset + s.sign * column_values[s.column];
  }
  double over_columns = -0.0;
  for (std::size_t j = 0; j < p.structural; ++j) over_columns += p.costs[j] * column_values[j];
  result.objective = p.objective_constant + over_columns;
}

}  // namespace

Relaxation solve_relaxation(std::span<const double> lower, std::span<const double> upper,
                            std::span<const double> objective, std::span<const MilpRow> rows,
                            std::chrono::steady_clock::time_point deadline) {
  const ShiftedProgram program = shift_program(lower, upper, objective, rows);
  const std::size_t first_artificial = first_artificial_column(program);
  Relaxation result;
  if (!tableau_fits(program.rows.size(), first_artificial + program.rows.size())) {
    result.status = RelaxationStatus::Stopped;
    return result;
  }
  Tableau tableau = initial_tableau(program, first_artificial);
  PivotBudget budget(limits::kMaxSimplexPivotsPerLine * (tableau.rows + tableau.columns), deadline,
                     tableau.entries.size());
  std::optional<RelaxationStatus> failed = phase_one(tableau, first_artificial, budget);
  if (!failed) failed = phase_two(tableau, program, first_artificial, budget);
  result.pivots = budget.used();
  if (failed) {
    result.status = *failed;
    return result;
  }
  read_solution(tableau, program, result);
  result.status = RelaxationStatus::Optimal;
  return result;
}

}  // namespace tolvar
