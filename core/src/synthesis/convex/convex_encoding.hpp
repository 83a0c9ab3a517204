#pragma once
// The fragment of formulas the controller can plan for with one quadratic program: read over the
// linear model's predicted states, a conjunction of affine inequalities on the flat input
// sequence. Each inequality's value is one predicate's robustness at one sample, so the formula's
// robustness is the smallest of them.
#include <cstddef>
#include <optional>
#include <vector>

#include "formula/formula.hpp"
#include "synthesis/convex/affine_terms.hpp"

namespace tolvar {

// coefficients . u + constant >= 0.
struct ConvexConstraint {
  std::vector<double> coefficients;
  double constant = 0;
};

// The formula at sample k as constraints, in the order of its predicates (left before right,
// window samples ascending), or none when it is not a conjunction of affine inequalities: only
// predicates, negated inequalities, and and always are, and one part outside makes the whole
// formula none. An always whose window holds no sample gives the empty list.
std::optional<std::vector<ConvexConstraint>> encode_convex(const ConvexContext& context,
                                                           const FormulaNode& formula,
                                                           std::size_t k);

// lhs - rhs >= 0 for > and >=, rhs - lhs >= 0 for < and <=, both for =; none for != and for a
// side that is not affine.
std::optional<std::vector<ConvexConstraint>> encode_convex_predicate(const ConvexContext& context,
                                                                     const Predicate& predicate,
                                                                     std::size_t k);

ConvexConstraint negate_convex_constraint(const ConvexConstraint& constraint);

}  // namespace tolvar
