/*
 * Checks how arithmetic terms become affine forms in three shapes: keyed by variable name, keyed
 * by index, and dense coefficient vectors read from a context of per-sample state forms. Each
 * shape is tested on what it builds, entries with coefficient 0 included, and on what it refuses:
 * products of two non-constant forms, division by zero, calls, modulo, powers and, in the dense
 * shape, a name outside the context. The named and dense shapes differ on x - x: the named form
 * keeps an x entry and counts as non-constant, while the dense form is all zeros and so constant.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "synthesis/convex/affine_terms.hpp"
#include "synthesis/milp/affine_terms.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using B = BinaryOp;
using Names = std::map<std::string, double>;

Expr x() { return var("x"); }
Expr y() { return var("y"); }

TEST(NamedAffineForms, OfTerms) {
  struct Case {
    Expr term;
    std::optional<NamedAffine> form;
  };
  const Expr x_minus_x = arith(B::Sub, x(), x());
  // A constant factor is accepted on either side of a product, and (1 - x) + y * 2 gives x: -1, y:
  // 2 with constant 1.
  const Case cases[] = {
      {arith(B::Mul, num(2), num(3)), NamedAffine{{}, 6}},
      {arith(B::Div, x(), num(4)), NamedAffine{{{"x", 0.25}}, 0}},
      {arith(B::Mul, num(3), x()), NamedAffine{{{"x", 3}}, 0}},
      {arith(B::Mul, x(), num(3)), NamedAffine{{{"x", 3}}, 0}},
      {arith(B::Add, arith(B::Sub, num(1), x()), arith(B::Mul, y(), num(2))),
       NamedAffine{{{"x", -1}, {"y", 2}}, 1}},
      {x_minus_x, NamedAffine{{{"x", 0}}, 0}},  // an entry with coefficient 0 stays
      // x - x counts as non-constant: neither a factor nor a divisor.
      {arith(B::Mul, x_minus_x, y()), std::nullopt},
      {arith(B::Div, y(), arith(B::Add, x_minus_x, num(2))), std::nullopt},
      {arith(B::Mul, x(), y()), std::nullopt},
      {arith(B::Div, x(), num(0)), std::nullopt},
      {call("abs", {x()}), std::nullopt},
      {call("min", {x(), num(1)}), std::nullopt},
      {arith(B::Mod, x(), num(2)), std::nullopt},
      {arith(B::Pow, x(), num(1)), std::nullopt},
  };
  // Presence is asserted first, so a form is read only when both exist; terms and constant are
  // then compared exactly, zero entries included.
  for (const Case& c : cases) {
    const auto got = named_affine_of_term(*c.term);
    ASSERT_EQ(got.has_value(), c.form.has_value()) << expr_text(*c.term);
    if (!got) continue;
    EXPECT_EQ(got->terms, c.form->terms) << expr_text(*c.term);
    EXPECT_EQ(got->constant, c.form->constant) << expr_text(*c.term);
  }
  // Adding merges the two key sets; subtracting a form from itself keeps its key at coefficient 0
  // rather than dropping it.
  const NamedAffine a{{{"a", 1}}, 0}, b{{{"b", 2}}, 0};
  EXPECT_EQ(add_named_affine(a, b).terms, (Names{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(subtract_named_affine(a, a).terms, (Names{{"a", 0}}));
  // A NaN divisor is not 0.
  EXPECT_TRUE(std::isnan(div_named_affine(a, {{}, kNaN})->terms.at("a")));
}

TEST(IndexAffineForms, Arithmetic) {
  const IndexAffine five{{{5, 2}}, 1};
  // Scaling by 0 keeps the index 5 entry at 0, so zero still counts as non-constant and its
  // product with five is refused.
  const IndexAffine zero = scale_index_affine(five, 0);
  EXPECT_EQ(zero.terms, (std::map<std::size_t, double>{{5, 0}}));
  EXPECT_EQ(zero.constant, 0);
  EXPECT_FALSE(mul_index_affine(zero, five));
  // A product succeeds when a factor has no terms: 3 * 4 = 12, and 3 times five's coefficient 2
  // gives 6.
  const auto constant = mul_index_affine({{}, 3}, {{}, 4});
  EXPECT_TRUE(constant->terms.empty());
  EXPECT_EQ(constant->constant, 12);
  EXPECT_EQ(mul_index_affine({{}, 3}, five)->terms.at(5), 6);
  // Index 5 cancels to 2 - 2 = 0 but stays, index 7 enters as 0 - 1 = -1, and the constant is 1 -
  // 4 = -3.
  const IndexAffine difference = subtract_index_affine(five, IndexAffine{{{5, 2}, {7, 1}}, 4});
  EXPECT_EQ(difference.terms, (std::map<std::size_t, double>{{5, 0}, {7, -1}}));
  EXPECT_EQ(difference.constant, -3);
}

// Two states (x, y) and one input over two steps; x at sample k has coefficient k on input 0.
ConvexContext two_state_context() {
  ConvexContext c;
  c.names = {"x", "y"};
  c.dt = 1;
  c.horizon = 1;
  // states[k][i] is the form of name i at sample k: at sample 1, x is input 0 plus 1 and y is
  // input 1 plus 2.
  c.states = {{{{0, 0}, 1}, {{0, 0}, 2}}, {{{1, 0}, 1}, {{0, 1}, 2}}};
  return c;
}

TEST(DenseAffineForms, OfTerms) {
  const ConvexContext context = two_state_context();
  const Expr x_minus_x = arith(B::Sub, x(), x());
  // x - x is an all-zero form here, and so constant.
  const auto product = dense_affine_of_term(context, *arith(B::Mul, x_minus_x, y()), 1);
  EXPECT_EQ(product->coefficients, (std::vector<double>{0, 0}));
  EXPECT_EQ(product->constant, 0);
  const auto quotient =
      dense_affine_of_term(context, *arith(B::Div, y(), arith(B::Add, x_minus_x, num(2))), 1);
  // y at sample 1 is {0, 1} + 2; dividing by the constant 2 gives {0, 0.5} + 1.
  EXPECT_EQ(quotient->coefficients, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(quotient->constant, 1);
  EXPECT_EQ(dense_affine_of_term(context, *arith(B::Div, x(), num(4)), 1)->coefficients,
            (std::vector<double>{0.25, 0}));
  const auto literal = dense_affine_of_term(context, *num(7), 0);
  EXPECT_EQ(literal->coefficients, (std::vector<double>{0, 0}));
  EXPECT_EQ(literal->constant, 7);
  // time is not one of the context names, so it is refused like the nonlinear terms.
  for (const Expr& refused : {arith(B::Mul, x(), y()), arith(B::Div, x(), num(0)),
                              call("abs", {x()}), arith(B::Mod, x(), num(2)), var("time")})
    EXPECT_FALSE(dense_affine_of_term(context, *refused, 1)) << expr_text(*refused);
  // A repeated name reads its later state, as a rollout does; a shorter form shortens a sum.
  ConvexContext repeated = context;
  repeated.names = {"x", "x"};
  // The lookup lands on the second entry, whose state at sample 1 has constant 2.
  EXPECT_EQ(dense_affine_of_term(repeated, *x(), 1)->constant, 2);
  // Only the first coefficient survives, 1 + 1 = 2, since the second form has one coefficient.
  EXPECT_EQ(add_dense_affine({{1, 2, 3}, 0}, {{1}, 1}).coefficients, (std::vector<double>{2}));
  // Of two constant forms the left one supplies the factor.
  EXPECT_EQ(mul_dense_affine({{0}, 2}, {{0}, 3})->constant, 6);
}

}  // namespace
}  // namespace tolvar
