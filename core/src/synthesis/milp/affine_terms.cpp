/*
 * Supplies the leaf rule and the four arithmetic operations that the shared affine_form_of_term
 * walk needs, once for forms over signal names and once for forms over the program's variables at
 * one sample. The named version turns any non-literal leaf into its own name and reports a term
 * that is not affine as none. The indexed version resolves a name to a state's program variable
 * and turns every failure into an Unsupported error with a message for each cause.
 */
#include "synthesis/milp/affine_terms.hpp"

#include "synthesis/affine/affine_term.hpp"
#include "synthesis/model/linear_model.hpp"

namespace tolvar {

namespace {

std::optional<IndexAffine> div_index_affine(const IndexAffine& a, const IndexAffine& divisor) {
  // Only an entry-free divisor with a nonzero constant divides; e.g. the constant 4 scales the
  // dividend by 0.25, while x - x keeps its zero entry and is refused.
  if (divisor.terms.empty() && divisor.constant != 0)
    return scale_index_affine(a, 1.0 / divisor.constant);
  return std::nullopt;
}

EngineError not_a_state() {
  return EngineError::unsupported(
      "the MILP backend's predicate names a signal the affine model does not carry as a state "
      "component");
}

EngineError not_affine(NotAffine cause) {
  switch (cause) {
    case NotAffine::Call:
      return EngineError::unsupported(
          "the MILP backend supports only affine predicate terms; a function call is not "
          "affine");
    case NotAffine::NonlinearProduct:
      return EngineError::unsupported(
          "the MILP backend supports only affine predicate terms; a product of two "
          "state-dependent terms is nonlinear");
    case NotAffine::NonlinearQuotient:
      return EngineError::unsupported(
          "the MILP backend divides an affine term only by a nonzero constant; a variable divisor "
          "is nonlinear");
    // Remainder and power share one message, returned after the switch so that every cause yields
    // an error.
    case NotAffine::RemainderOrPower:
      break;
  }
  return EngineError::unsupported(
      "the MILP backend supports only affine predicate terms; modulo and power are nonlinear");
}

}  // namespace

std::optional<NamedAffine> named_affine_of_term(const ExprNode& term) {
  static constexpr AffineArithmetic<NamedAffine> kArithmetic{
      add_named_affine, subtract_named_affine, mul_named_affine, div_named_affine};
  return affine_form_of_term(
      term,
      [](const ExprNode& node) -> std::optional<NamedAffine> {
        if (node.kind == ExprKind::Literal) return NamedAffine{{}, node.value};
        // Every other leaf becomes its own name with coefficient 1, whether or not a model carries
        // that signal; the state check happens only in index_affine_of_term.
        return NamedAffine{{{node.name, 1.0}}, 0.0};
      },
      kArithmetic);
}

Result<IndexAffine> index_affine_of_term(const MilpProblem& problem, const ExprNode& term,
                                         std::uint64_t step) {
  static constexpr AffineArithmetic<IndexAffine> kArithmetic{
      add_index_affine, subtract_index_affine, mul_index_affine, div_index_affine};
  return affine_form_of_term(
      term,
      [&](const ExprNode& node) -> Result<IndexAffine> {
        if (node.kind == ExprKind::Literal) return IndexAffine{{}, node.value};
        if (const auto state = state_of_signal(problem.names, node.name))
          return IndexAffine{{{problem.states[step][*state], 1.0}}, 0.0};
        return fail(not_a_state());
      },
      kArithmetic, [](NotAffine cause) -> Result<IndexAffine> { return fail(not_affine(cause)); });
}

}  // namespace tolvar
