/*
 * Runs a depth-first search over an explicit stack of bound vectors, solving each popped node's LP
 * relaxation against one shared deadline. Every optimal relaxation can update the fallback, an
 * integral one becomes the incumbent, and a fractional one splits on one selector into two child
 * nodes.
 */
#include "synthesis/milp/branch_and_bound.hpp"

#include "synthesis/simplex/lp_relaxation.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

constexpr double kPruneTolerance = 1e-9;
// A selector counts as integral within these of 0 and 1.
constexpr double kIntegralLow = 1e-9, kIntegralHigh = 0.999999999;

// A node differs from the whole program only in the bounds of the selectors it has fixed.
struct SearchNode {
  std::vector<double> lower, upper;
};

}  // namespace

BranchAndBoundResult branch_and_bound(const MilpProblem& problem, const MilpLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.time_limit;
  BranchAndBoundResult result;
  std::vector<SearchNode> stack;
  stack.push_back({problem.lower, problem.upper});
  while (!stack.empty()) {
    SearchNode node = std::move(stack.back());
    stack.pop_back();
    // The limits are checked only after a pop, so once the budget, the deadline or a stop request
    // hits, the node just popped is dropped rather than solved.
    if (result.nodes >= limits.max_nodes || Clock::now() >= deadline || stop_requested()) break;
    Relaxation relaxation =
        solve_relaxation(node.lower, node.upper, problem.objective, problem.rows, deadline);
    ++result.nodes;
    result.pivots += relaxation.pivots;
    result.stopped += relaxation.status == RelaxationStatus::Stopped;
    if (relaxation.status != RelaxationStatus::Optimal) continue;

    const double value = relaxation.objective;
    // The fallback is recorded before pruning, so it can exceed the incumbent; the objective is
    // maximised throughout.
    if (!result.fallback || value > result.fallback->objective)
      result.fallback = MilpPoint{relaxation.values, value};
    if (result.incumbent && value <= result.incumbent->objective + kPruneTolerance) continue;

    std::optional<std::size_t> branch;
    for (const std::size_t z : problem.binaries) {
      const double x = relaxation.values[z];
      if (x > kIntegralLow && x < kIntegralHigh) {
        branch = z;
        break;
      }
    }
    if (!branch) {
      result.incumbent = MilpPoint{std::move(relaxation.values), value};
      continue;
    }
    SearchNode zero = node;
    zero.lower[*branch] = zero.upper[*branch] = 0.0;
    node.lower[*branch] = node.upper[*branch] = 1.0;
    stack.push_back(std::move(zero));
    // node becomes the 1-branch only after zero has copied it, so the copy must come first.
    stack.push_back(std::move(node));
  }
  return result;
}

}  // namespace tolvar
