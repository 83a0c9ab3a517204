/*
 * Turns one expression term at sample k into a dense affine form by running the generic
 * affine_form_of_term with dense-form arithmetic; literals become constant forms and signal names
 * are looked up among the states at that sample.
 */
#include "synthesis/convex/affine_terms.hpp"

#include "synthesis/affine/affine_term.hpp"
#include "synthesis/model/linear_model.hpp"

namespace tolvar {

std::optional<DenseAffine> dense_affine_of_term(const ConvexContext& context, const ExprNode& term,
                                                std::size_t k) {
  static constexpr AffineArithmetic<DenseAffine> kArithmetic{
      add_dense_affine, subtract_dense_affine, mul_dense_affine, div_dense_affine};
  const std::vector<DenseAffine>& states = context.states[k];
  return affine_form_of_term(
      term,
      [&](const ExprNode& node) -> std::optional<DenseAffine> {
        if (node.kind == ExprKind::Literal)
          return DenseAffine{
              // A literal gets as many zero coefficients as the state forms have, so it can be
              // combined with them.
              std::vector<double>(states.empty() ? 0 : states[0].coefficients.size(), 0.0),
              node.value};
        const auto state = state_of_signal(context.names, node.name);
        if (!state) return std::nullopt;
        return states[*state];
      },
      kArithmetic);
}

}  // namespace tolvar
