#include "synthesis/cbf/safety_filter.hpp"

#include <cmath>
#include <string>

#include "fmt/format.h"
#include "synthesis/numerics/identity_matrix.hpp"
#include "synthesis/qp/active_set_qp.hpp"
#include "synthesis/qp/quadratic_program.hpp"
#include "util/limits.hpp"
#include "util/number_text.hpp"
#include "util/stop_request.hpp"

namespace tolvar {

namespace {

EngineError filter_error(std::string message) {
  return EngineError::invalid_config(std::move(message), "safety filter");
}

Result<void> check_nominal(std::span<const double> nominal, std::size_t width) {
  if (nominal.size() != width)
    return fail(filter_error(
        fmt::format("the nominal input has width {0} but the filter's bounds have width {1}; "
                    "pass a nominal input of width {1}, or build the filter with bounds of "
                    "width {0}",
                    nominal.size(), width)));
  for (std::size_t i = 0; i < nominal.size(); ++i)
    if (!std::isfinite(nominal[i]))
      return fail(filter_error(
          fmt::format("the nominal input is {} at index {}; every coordinate must be finite",
                      number_text(nominal[i]), i)));
  return {};
}

Result<void> check_barrier(const Barrier& barrier, std::size_t k, std::size_t width) {
  if (barrier.coefficients.size() != width)
    return fail(
        filter_error(fmt::format("barrier {} has {} coefficients but the input has width {}", k,
                                 barrier.coefficients.size(), width)));
  for (std::size_t j = 0; j < width; ++j)
    if (!std::isfinite(barrier.coefficients[j]))
      return fail(filter_error(
          fmt::format("barrier {} is {} at coefficient {}; every coefficient and bound must be "
                      "finite",
                      k, number_text(barrier.coefficients[j]), j)));
  if (!std::isfinite(barrier.bound))
    return fail(filter_error(
        fmt::format("barrier {} has a bound of {}; every coefficient and bound must be finite", k,
                    number_text(barrier.bound))));
  return {};
}

// min 1/2 u'u - nominal'u (half the squared distance to the nominal input, less a constant)
// over the box rows and then one row -a . u <= -b per barrier.
Result<QuadraticProgram> projection_program(const Bounds& box, std::span<const double> nominal,
                                            std::span<const Barrier> barriers) {
  const std::size_t n = nominal.size();
  QuadraticProgram program;
  program.p = identity_matrix(n);
  for (std::size_t i = 0; i < n; ++i) program.q.push_back(-nominal[i]);
  InequalityRows rows = bounds_to_rows(box);
  program.g = std::move(rows.g);
  program.h = std::move(rows.h);
  for (std::size_t k = 0; k < barriers.size(); ++k) {
    TRY_STATUS(check_barrier(barriers[k], k, n));
    std::vector<double> row(barriers[k].coefficients);
    for (double& a : row) a = -a;
    program.g.push_back(std::move(row));
    program.h.push_back(-barriers[k].bound);
  }
  return program;
}

}  // namespace

Result<std::vector<double>> filter_input(const SafetyFilter& filter,
                                         std::span<const double> nominal,
                                         std::span<const Barrier> barriers) {
  const Bounds& box = filter.bounds;
  TRY_STATUS(check_nominal(nominal, box.dimension()));
  const QuadraticProgram program = TRY(projection_program(box, nominal, barriers));
  const auto settles = [&](std::vector<double>& candidate, std::uint64_t repair_passes) {
    clamp_to_box(box, candidate);
    repair_across_barriers(box, barriers, candidate, repair_passes);
    return meets_barriers(barriers, candidate);
  };
  const std::uint64_t second_budget = limits::kSafetyFilterRetryFactor * filter.iteration_budget;
  for (const std::uint64_t budget : {filter.iteration_budget, second_budget}) {
    std::vector<double> candidate = TRY(solve_qp(program, budget));
    if (settles(candidate, budget)) {
      TRY_STATUS(poll_stop());
      return candidate;
    }
  }
  // Where several nearly opposite barriers meet (a thin wedge) the dual ascent can stay far
  // off after both budgets; the active-set method lands on the projection itself.
  ActiveSetSolution exact =
      project_onto_rows(std::vector<double>(nominal.begin(), nominal.end()), program.g, program.h,
                        limits::kMaxActiveSetChangesPerRow * (program.h.size() + 1));
  // Its point already meets the barriers up to rounding, which the repair would only chase
  // round the wedge, so the repair runs only when the acceptance rejects the point as it is.
  // Even a program found infeasible gets the repair and the acceptance: barriers that meet in a
  // single point can miss each other by a hair once their bounds are rounded, and then the last
  // point (the projection onto the rows taken in so far) is one repair from an accepted input.
  clamp_to_box(box, exact.x);
  TRY_STATUS(poll_stop());  // the search and the repairs above end early on a request to stop
  if (meets_barriers(barriers, exact.x) || settles(exact.x, second_budget))
    return std::move(exact.x);
  return fail(filter_error("the barriers and the actuator box have no common feasible input"));
}

}  // namespace tolvar
