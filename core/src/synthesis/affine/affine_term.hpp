#pragma once
// Turning a predicate term into an affine form: one walk for every backend. A backend supplies
// its leaf (what a literal and a signal are: a form, or none, or its refusal), its arithmetic on
// forms, and what a term that is not affine gives: none, or its own refusal for each cause.
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "expr/expr.hpp"
#include "util/tree_walk.hpp"

namespace tolvar {

// A product or quotient that is not affine gives none.
template <class Form>
struct AffineArithmetic {
  Form (*add)(const Form&, const Form&);
  Form (*subtract)(const Form&, const Form&);
  std::optional<Form> (*multiply)(const Form&, const Form&);
  std::optional<Form> (*divide)(const Form&, const Form&);
};

// Why a term has no affine form.
enum class NotAffine : std::uint8_t {
  Call = 0,               // a function call, whatever its arguments
  NonlinearProduct = 1,   // a product that multiply refused
  NonlinearQuotient = 2,  // a quotient that divide refused
  RemainderOrPower = 3,   // a remainder or a power, whatever their operands
};

// The operands whose forms a node needs: a call is never affine, so its arguments need none.
inline std::span<const Expr> affine_operands(const ExprNode& node) {
  if (node.kind == ExprKind::Binary) return node.operands;
  return {};
}

// The term's form, as `leaf(node)` returns forms: a std::optional, or a Result. `leaf` gives the
// outcome of a literal or a variable; `refuse(cause)` that of a term that is not affine. The
// first leaf or refusal without a form, in evaluation order, is the term's outcome, so a call is
// refused before its arguments are looked at. Each distinct subterm is converted once.
template <class Form, class Leaf, class Refuse>
auto affine_form_of_term(const ExprNode& term, Leaf leaf, const AffineArithmetic<Form>& arithmetic,
                         Refuse refuse) {
  using Outcome = std::invoke_result_t<Leaf&, const ExprNode&>;
  return fold_distinct_post_order<Form>(
      term, affine_operands,
      [&](const ExprNode& node, std::span<OperandValue<Form>> given) -> Outcome {
        switch (node.kind) {
          case ExprKind::Literal:
          case ExprKind::Variable:
            return leaf(node);
          case ExprKind::Call:
            return refuse(NotAffine::Call);
          case ExprKind::Binary:
            break;
        }
        const Form& left = given[0].value;
        const Form& right = given[1].value;
        switch (node.op) {
          case BinaryOp::Add:
            return arithmetic.add(left, right);
          case BinaryOp::Sub:
            return arithmetic.subtract(left, right);
          case BinaryOp::Mul:
            if (std::optional<Form> product = arithmetic.multiply(left, right))
              return std::move(*product);
            return refuse(NotAffine::NonlinearProduct);
          case BinaryOp::Div:
            if (std::optional<Form> quotient = arithmetic.divide(left, right))
              return std::move(*quotient);
            return refuse(NotAffine::NonlinearQuotient);
          case BinaryOp::Mod:
          case BinaryOp::Pow:
            break;
        }
        return refuse(NotAffine::RemainderOrPower);
      });
}

// The same walk where a term that is not affine simply has no form.
template <class Form, class Leaf>
std::optional<Form> affine_form_of_term(const ExprNode& term, Leaf leaf,
                                        const AffineArithmetic<Form>& arithmetic) {
  return affine_form_of_term(term, leaf, arithmetic,
                             [](NotAffine) { return std::optional<Form>(); });
}

}  // namespace tolvar
