/*
 * Encodes a formula at one sample as affine constraints c . u + d >= 0 over the flat input vector.
 * encode_convex_predicate reads a predicate's two sides as forms and orients their difference by
 * the comparison, and encode_negation flips a negated inequality. encode_convex walks conjunctions
 * and always windows with an explicit stack, expanding each window into grid samples. Any node
 * outside this fragment makes the whole result none.
 */
#include "synthesis/convex/convex_encoding.hpp"

#include <limits>
#include <utility>

#include "synthesis/grid_window.hpp"

namespace tolvar {

namespace {

using Constraints = std::vector<ConvexConstraint>;

bool is_inequality(Comparison op) {
  return op == Comparison::Less || op == Comparison::LessEqual || op == Comparison::Greater ||
         op == Comparison::GreaterEqual;
}

// A negated inequality is the opposite inequality; any other negation is not convex.
std::optional<ConvexConstraint> encode_negation(const ConvexContext& context,
                                                const FormulaNode& operand, std::size_t k) {
  // Only a negated inequality predicate is accepted; the negation of an equality is a disequality,
  // which no single affine row can express.
  if (operand.kind != FormulaKind::Predicate || !is_inequality(operand.predicate.op))
    return std::nullopt;
  std::optional<Constraints> encoded = encode_convex_predicate(context, operand.predicate, k);
  if (!encoded || encoded->size() != 1) return std::nullopt;
  return negate_convex_constraint(encoded->front());
}

}  // namespace

ConvexConstraint negate_convex_constraint(const ConvexConstraint& constraint) {
  // Negating every coefficient and the constant turns c . u + d >= 0 into c . u + d <= 0;
  // strictness is not represented, so > and >= encode alike.
  ConvexConstraint negated{constraint.coefficients, -constraint.constant};
  for (double& w : negated.coefficients) w = -w;
  return negated;
}

std::optional<Constraints> encode_convex_predicate(const ConvexContext& context,
                                                   const Predicate& predicate, std::size_t k) {
  const std::optional<DenseAffine> lhs = dense_affine_of_term(context, *predicate.lhs, k);
  if (!lhs) return std::nullopt;
  const std::optional<DenseAffine> rhs = dense_affine_of_term(context, *predicate.rhs, k);
  if (!rhs) return std::nullopt;
  // lhs - rhs is the robustness of > and >=; e.g. x > 3 with x = u0 + 1 gives coefficients [1] and
  // constant -2.
  DenseAffine difference = subtract_dense_affine(*lhs, *rhs);
  ConvexConstraint above{std::move(difference.coefficients), difference.constant};
  switch (predicate.op) {
    case Comparison::Greater:
    case Comparison::GreaterEqual:
      return Constraints{std::move(above)};
    case Comparison::Less:
    case Comparison::LessEqual:
      return Constraints{negate_convex_constraint(above)};
    case Comparison::Equal: {
      ConvexConstraint below = negate_convex_constraint(above);
      // Equality needs both directions, the rhs - lhs row first and then the lhs - rhs row.
      return Constraints{std::move(below), std::move(above)};
    }
    case Comparison::NotEqual:
      break;
  }
  return std::nullopt;
}

std::optional<Constraints> encode_convex(const ConvexContext& context, const FormulaNode& formula,
                                         std::size_t k) {
  // Depth-first over an explicit stack, left operands and early samples first, so that the
  // constraints come out in the formula's order and a tree at the depth limit needs no deep call
  // stack.
  struct Pending {
    const FormulaNode* node;
    std::size_t k;
  };
  std::vector<Pending> pending{{&formula, k}};
  Constraints constraints;
  while (!pending.empty()) {
    // The entry is copied out before pop_back, which would otherwise leave a reference into the
    // stack dangling.
    const auto [node, at] = pending.back();
    pending.pop_back();
    switch (node->kind) {
      case FormulaKind::Predicate: {
        std::optional<Constraints> encoded = encode_convex_predicate(context, node->predicate, at);
        if (!encoded) return std::nullopt;
        for (ConvexConstraint& c : *encoded) constraints.push_back(std::move(c));
        break;
      }
      case FormulaKind::Not: {
        std::optional<ConvexConstraint> negated = encode_negation(context, *node->left, at);
        if (!negated) return std::nullopt;
        constraints.push_back(std::move(*negated));
        break;
      }
      case FormulaKind::And:
        // Right is pushed first so that left is popped, and encoded, first.
        pending.push_back({node->right.get(), at});
        pending.push_back({node->left.get(), at});
        break;
      case FormulaKind::Always: {
        // An interval with no upper bound is passed as infinity; the window is computed from the
        // current sample at.
        const std::vector<std::uint64_t> window = grid_window_samples(
            context.dt, context.horizon, at, node->interval.lower,
            node->interval.upper.value_or(std::numeric_limits<double>::infinity()));
        // Pushed in reverse so that the earliest sample is encoded first.
        for (auto j = window.rbegin(); j != window.rend(); ++j)
          pending.push_back({node->left.get(), std::size_t(*j)});
        break;
      }
      case FormulaKind::Or:
      case FormulaKind::Implies:
      case FormulaKind::Eventually:
      case FormulaKind::Until:
      case FormulaKind::Next:
      case FormulaKind::Since:
      case FormulaKind::Historically:
      case FormulaKind::Once:
      case FormulaKind::Probabilistic:
        // Any of these lies outside the conjunctive fragment, so the whole formula is refused,
        // even after constraints have been collected.
        return std::nullopt;
    }
  }
  return constraints;
}

}  // namespace tolvar
