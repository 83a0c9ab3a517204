#pragma once
// Depth-first branch and bound over the binary selectors of a mixed-integer program, each node's
// relaxation solved from scratch. The search is bounded by a node budget and a wall-clock
// deadline; when either cuts it short, the best point found so far stands, so results may then
// depend on the machine's speed.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "synthesis/milp/milp_problem.hpp"
#include "util/limits.hpp"

namespace tolvar {

struct MilpLimits {
  std::uint64_t max_nodes = limits::kMaxMilpNodes;
  std::chrono::nanoseconds time_limit{limits::kMilpDeadlineNs};
};

struct MilpPoint {
  std::vector<double> values;  // one per program variable
  double objective = 0;
};

struct BranchAndBoundResult {
  std::optional<MilpPoint> incumbent;  // the best solution with every selector integral
  std::optional<MilpPoint> fallback;   // the best relaxation of any node
  std::uint64_t nodes = 0;             // relaxations solved
  std::uint64_t pivots = 0;            // simplex pivots over all of them
  std::uint64_t stopped = 0;           // relaxations cut off by the pivot cap or the deadline
};

// Takes the last node off the stack; a node whose relaxation is infeasible, unbounded or cut off
// is dropped, one worth at most the incumbent + 1e-9 is pruned, one whose selectors are all
// within 1e-9 of 0 or 1 becomes the incumbent, and otherwise the first fractional selector is
// fixed to 0 and to 1, the 1-branch explored first.
BranchAndBoundResult branch_and_bound(const MilpProblem& problem, const MilpLimits& limits);

}  // namespace tolvar
