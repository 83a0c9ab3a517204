#pragma once
// Turning a predicate term into an affine form, for every kind of form the synthesis encodings
// use: the walk and the operators are the same, only the leaves and the arithmetic differ.
#include <optional>
#include <span>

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

// The operands whose forms a node needs: a call is never affine, so its arguments need none.
inline std::span<const Expr> affine_operands(const ExprNode& node) {
  if (node.kind == ExprKind::Binary) return node.operands;
  return {};
}

// The term's form, or none when it is not affine: `leaf(node)` gives the form of a literal or a
// variable (or none); a call, a remainder and a power are never affine, and an operand without
// a form leaves its parent without one. Each distinct subterm is converted once.
template <class Form, class Leaf>
std::optional<Form> affine_form_of_term(const ExprNode& term, Leaf leaf,
                                        const AffineArithmetic<Form>& arithmetic) {
  using Value = std::optional<Form>;
  return fold_distinct_post_order<Value>(
      term, affine_operands, [&](const ExprNode& node, std::span<OperandValue<Value>> given) {
        if (node.kind == ExprKind::Call) return Value();
        if (node.kind != ExprKind::Binary) return Value(leaf(node));
        const Value& left = given[0].value;
        const Value& right = given[1].value;
        if (!left || !right) return Value();
        switch (node.op) {
          case BinaryOp::Add:
            return Value(arithmetic.add(*left, *right));
          case BinaryOp::Sub:
            return Value(arithmetic.subtract(*left, *right));
          case BinaryOp::Mul:
            return arithmetic.multiply(*left, *right);
          case BinaryOp::Div:
            return arithmetic.divide(*left, *right);
          case BinaryOp::Mod:
          case BinaryOp::Pow:
            break;
        }
        return Value();
      });
}

}  // namespace tolvar
