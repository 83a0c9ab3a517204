/*
 * Validates input boxes and turns them into the forms the searches use. validate_bounds takes its
 * vectors over and checks them in a fixed order. The remaining functions size, clamp and convert
 * boxes without failing, apart from memory refusals.
 */
#include "synthesis/model/bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fmt/format.h"
#include "util/memory_budget.hpp"
#include "util/number_text.hpp"
#include "util/saturating.hpp"

namespace tolvar {

namespace {

EngineError bounds_error(std::string message) {
  return EngineError::invalid_config(std::move(message), "synthesis");
}

}  // namespace

Result<Bounds> validate_bounds(std::vector<double> lower, std::vector<double> upper) {
  // Lengths are compared first, so the loops below can index both vectors.
  if (lower.size() != upper.size())
    return fail(bounds_error("lower and upper bounds must have the same length"));
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (std::isnan(lower[i]) || std::isnan(upper[i]))
      return fail(bounds_error(fmt::format(
          "bound at coordinate {} is NaN (lower {}, upper {}); use a finite value or an infinity",
          i, number_text(lower[i]), number_text(upper[i]))));
  // A separate pass makes a NaN anywhere win over an earlier inverted pair; for example, lower {2,
  // NaN} with upper {1, 0} reports the NaN at coordinate 1.
  for (std::size_t i = 0; i < lower.size(); ++i)
    if (lower[i] > upper[i])
      return fail(bounds_error("every lower bound must be at most its upper bound"));
  return Bounds{std::move(lower), std::move(upper)};
}

Bounds unbounded_box(std::size_t dimension) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Saturating arithmetic makes a huge dimension exceed the budget instead of wrapping to a small
  // size.
  require_memory(saturating_mul(dimension, 2 * sizeof(double)), "an input box of {} coordinates",
                 dimension);
  return {std::vector<double>(dimension, -inf), std::vector<double>(dimension, inf)};
}

void require_decision_memory(std::size_t dimension, std::uint64_t vectors) {
  require_memory(saturating_mul(saturating_mul(dimension, vectors), sizeof(double)),
                 "an input sequence of {} values (the horizon times the inputs per step)",
                 dimension);
}

void clamp_to_box(const Bounds& box, std::span<double> point) {
  // Taking the minimum of the three lengths keeps a mismatched box or point from being indexed
  // past its end.
  const std::size_t n = std::min({box.lower.size(), box.upper.size(), point.size()});
  for (std::size_t i = 0; i < n; ++i)
    point[i] = std::isnan(point[i]) ? box.lower[i]
                                    : std::min(box.upper[i], std::max(box.lower[i], point[i]));
}

InequalityRows bounds_to_rows(const Bounds& box) {
  const std::size_t d = box.lower.size();
  InequalityRows rows;
  auto add_row = [&](std::size_t i, double sign, double limit) {
    std::vector<double> row(d, 0.0);
    row[i] = sign;
    rows.g.push_back(std::move(row));
    rows.h.push_back(limit);
  };
  // A coordinate bounded on both sides gives two rows; for example, [-1, 2] gives +e_i <= 2 and
  // then -e_i <= 1.
  for (std::size_t i = 0; i < std::min(d, box.upper.size()); ++i) {
    if (std::isfinite(box.upper[i])) add_row(i, 1.0, box.upper[i]);
    if (std::isfinite(box.lower[i])) add_row(i, -1.0, -box.lower[i]);
  }
  return rows;
}

}  // namespace tolvar
