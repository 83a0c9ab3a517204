#pragma once
// The linear-programming relaxation of one node of the mixed-integer search: the program with
// every integrality dropped and the node's variable bounds, solved from scratch by the two-phase
// dense simplex.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "synthesis/simplex/program_row.hpp"

namespace tolvar {

enum class RelaxationStatus : std::uint8_t { Optimal, Infeasible, Unbounded, Stopped };

struct Relaxation {
  RelaxationStatus status = RelaxationStatus::Infeasible;
  std::vector<double> values;  // one per program variable, when optimal
  double objective = 0;
  std::uint64_t pivots = 0;
};

// Maximises sum objective[v] * x_v subject to the rows and lower <= x <= upper. Variables are
// shifted onto nonnegative columns (x = lower + x', x = upper - x', or x = x+ - x- when free),
// finite upper bounds become rows, and every row starts on an artificial column. Stopped: the
// pivot cap (50 per row and column of the tableau) or the deadline ended the solve, or the
// tableau would pass limits::kMaxSimplexTableauBytes.
Relaxation solve_relaxation(std::span<const double> lower, std::span<const double> upper,
                            std::span<const double> objective, std::span<const MilpRow> rows,
                            std::chrono::steady_clock::time_point deadline);

}  // namespace tolvar
