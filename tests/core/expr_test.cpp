/*
 * Tests term evaluation, term text and depth limits for expression trees, whether parsed from text
 * or built with the make_ builders. Helpers wrap a term as the left side of a parsed equality with
 * 0 and evaluate it at sample 0 over a fixed signal map, giving either a double or the error
 * message. The cases pin arithmetic and function results, including NaN and infinity, the first
 * error in evaluation order, and the fewest parentheses expr_text writes. They also check that
 * terms at limits::kMaxTreeDepth build, evaluate, print and drop, including on a small thread
 * stack.
 */
#include "expr/expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "formula/parser.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

// The left side of a parsed predicate: a term written in the text syntax.
Expr term(std::string_view text) {
  // Appending == 0 turns the term into a predicate the formula parser accepts, and its left side
  // is the term itself. On a parse failure the EXPECT records it and the literal 0 stands in so
  // the caller still gets an Expr.
  auto parsed = parse_formula(std::string(text) + " == 0");
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? (*parsed)->predicate.lhs : make_literal(0);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Every signal has one sample except short, which has none, so reading short at sample 0 fails
// like an absent name. ny holds -0, and the error cases show that dividing by it counts as
// division by zero.
SignalMap sample_signals() {
  return SignalMap{{"x", {3}}, {"y", {0}}, {"ny", {-0.0}}, {"nan", {kNaN}},
                   {"a", {1}}, {"b", {2}}, {"c", {2}},     {"short", {}}};
}

// The value of a term at sample 0, or its error text.
std::variant<double, std::string> value_of(std::string_view text) {
  auto value = evaluate_expr(*term(text), sample_signals(), 0);
  if (!value) return value.error().message();
  return *value;
}

// The cases fix precedence and associativity. ^ groups to the right, so 2 ^ 3 ^ 2 is 2 ^ 9 = 512.
// 0 - 7 % 3 is 0 - 1 = -1, and % takes the sign of its left operand (7 % -3 is 1). log is base 10
// and ln is natural. min and max with one NaN argument return the other argument.
TEST(Expr, EvaluatesOperatorsAndFunctions) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"x * 2 - 1", 5},    {"2 ^ 3 ^ 2", 512}, {"x / 2", 1.5},          {"0 - 7 % 3", -1},
      {"(0 - 7) % 3", -1}, {"7 % (0 - 3)", 1}, {"x / nan", kNaN},       {"x % nan", kNaN},
      {"abs(0 - 3)", 3},   {"sqrt(4)", 2},     {"exp(0)", 1},           {"ln(1)", 0},
      {"log(100)", 2},     {"sin(0)", 0},      {"cos(0)", 1},           {"tan(0)", 0},
      {"floor(2.5)", 2},   {"ceil(2.5)", 3},   {"max(1, 2)", 2},        {"min(1, 2)", 1},
      {"min(nan, 1)", 1},  {"max(1, nan)", 1}, {"min(nan, nan)", kNaN}, {"sqrt(0 - 1)", kNaN},
      {"ln(0 - 1)", kNaN}, {"log(0)", -kInf},  {"exp(1000)", kInf},
  };
  for (const auto& c : cases) {
    auto v = value_of(c.text);
    ASSERT_TRUE(std::holds_alternative<double>(v)) << c.text << ": " << std::get<std::string>(v);
    double got = std::get<double>(v);
    // NaN never equals itself, so NaN expectations are checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got)) << c.text;
    } else {
      EXPECT_EQ(got, c.value) << c.text;
    }
  }
}

// Equal arguments of min and max give the first one, so the sign of a zero follows it.
TEST(Expr, MinAndMaxOfZerosKeepTheFirst) {
  // -0 and +0 compare equal, so only signbit shows which argument was kept: y's +0 in the first
  // line and ny's -0 in the other two.
  EXPECT_FALSE(std::signbit(std::get<double>(value_of("min(y, ny)"))));
  EXPECT_TRUE(std::signbit(std::get<double>(value_of("min(ny, y)"))));
  EXPECT_TRUE(std::signbit(std::get<double>(value_of("max(ny, y)"))));
}

// Each case expects the first error met. A binary operator's left operand is evaluated before its
// right, so z + x / y reports z while x / y + z reports the division. A call's name and argument
// count are checked before its arguments are evaluated, so foo(z) reports foo and max(z) reports
// the count, not the missing z. Names are case-sensitive, so Sin is unknown. A division message
// quotes only the failing subterm, in expr_text form.
TEST(Expr, ErrorsInEvaluationOrder) {
  const std::string functions =
      "; supported functions are abs, sqrt, exp, ln, log, sin, cos, tan, floor, ceil, min, max";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"x / y", "division by zero while evaluating `x / y`"},
      {"x / ny", "division by zero while evaluating `x / ny`"},
      {"7 % 0", "division by zero while evaluating `7 % 0`"},
      // The failing division itself, with the parentheses it needs.
      {"(a + b) / (c - c)", "division by zero while evaluating `(a + b) / (c - c)`"},
      {"x + (a + b) % (c - c) * 2", "division by zero while evaluating `(a + b) % (c - c)`"},
      {"a / (b / (c - 2))", "division by zero while evaluating `b / (c - 2)`"},
      {"Sin(x)", "unknown function `Sin` applied to 1 argument(s)" + functions},
      {"foo(z)", "unknown function `foo` applied to 1 argument(s)" + functions},
      {"nope()", "unknown function `nope` applied to 0 argument(s)" + functions},
      // The function table's pow is a stochastic expression's; a term's power is `^`.
      {"pow(x, y)", "unknown function `pow` applied to 2 argument(s)" + functions},
      {"abs(x, y)", "function `abs` takes 1 argument(s) but got 2"},
      {"min()", "function `min` takes 2 argument(s) but got 0"},
      {"max(z)", "function `max` takes 2 argument(s) but got 1"},
      {"z",
       "no value available for variable `z`; add a signal named `z` to the trace, or "
       "include it in the streaming update"},
      {"short + 1",
       "no value available for variable `short`; add a signal named `short` to "
       "the trace, or include it in the streaming update"},
      {"z + x / y",
       "no value available for variable `z`; add a signal named `z` to the trace, "
       "or include it in the streaming update"},
      {"x / y + z", "division by zero while evaluating `x / y`"},
      {"max(1 / y, z)", "division by zero while evaluating `1 / y`"},
      {"sqrt(w) + foo(z)",
       "no value available for variable `w`; add a signal named `w` to the "
       "trace, or include it in the streaming update"},
  };
  for (const auto& c : cases) {
    auto v = value_of(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(v)) << c.text;
    EXPECT_EQ(std::get<std::string>(v), c.message) << c.text;
  }
}

// expr_text adds parentheses only where leaving them out would read back as a different tree. That
// happens for a lower-precedence operand, for a right operand of equal precedence under a
// left-grouping operator, and for a left operand of ^, which groups to the right. A negative
// literal prints bare (a - -3), and a variable name prints exactly as stored, spaces and backticks
// included.
TEST(Expr, TextHasTheFewestParenthesesThatKeepItsShape) {
  auto a = make_variable("a"), b = make_variable("b"), c = make_variable("c");
  auto x = make_variable("x");
  // The builder's result is dereferenced directly; every tree here is far below the depth limit.
  auto bin = [](BinaryOp op, Expr l, Expr r) { return *make_binary(op, l, r); };
  const struct {
    Expr expr;
    const char* text;
  } cases[] = {
      {bin(BinaryOp::Sub, bin(BinaryOp::Sub, a, b), c), "a - b - c"},
      {bin(BinaryOp::Sub, a, bin(BinaryOp::Sub, b, c)), "a - (b - c)"},
      {bin(BinaryOp::Mul, bin(BinaryOp::Add, a, b), c), "(a + b) * c"},
      {bin(BinaryOp::Add, a, bin(BinaryOp::Mul, b, c)), "a + b * c"},
      {bin(BinaryOp::Div, a, bin(BinaryOp::Mod, b, c)), "a / (b % c)"},
      {bin(BinaryOp::Pow, a, bin(BinaryOp::Pow, b, c)), "a ^ b ^ c"},
      {bin(BinaryOp::Pow, bin(BinaryOp::Pow, a, b), c), "(a ^ b) ^ c"},
      {bin(BinaryOp::Pow, bin(BinaryOp::Sub, make_literal(0), x), make_literal(2)), "(0 - x) ^ 2"},
      {bin(BinaryOp::Pow, a, bin(BinaryOp::Mul, b, c)), "a ^ (b * c)"},
      {bin(BinaryOp::Sub, a, make_literal(-3)), "a - -3"},
      {*make_call("max", {x, bin(BinaryOp::Mul, make_literal(2), make_variable("y"))}),
       "max(x, 2 * y)"},
      {*make_call("f", {}), "f()"},
      {bin(BinaryOp::Mul, *make_call("g", {bin(BinaryOp::Add, a, b)}), make_literal(0.5)),
       "g(a + b) * 0.5"},
      {make_literal(1.0), "1"},
      {make_literal(-0.0), "-0"},
      {make_variable("x y`"), "x y`"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_text(*c.expr), c.text);
}

// Terms built in code can be as deep as the builders allow; walking or dropping one at the
// limit must not exhaust the stack, and building past it is refused.
TEST(Expr, DepthLimit) {
  // The loop stops at the first refusal, so built ends as the number of nodes along the chain that
  // was accepted.
  const std::string refused =
      "invalid formula configuration: the tree nests deeper than the limit of 10000 levels";
  Expr chain = make_variable("x");
  std::size_t built = 1;
  // Each step adds one Add level whose right side is the literal 1, so a chain of depth d has d -
  // 1 additions and, with x = 1, the value d.
  for (; built < 100'000; ++built) {
    auto next = make_binary(BinaryOp::Add, chain, make_literal(1));
    if (!next) {
      EXPECT_EQ(next.error().message(), refused);
      break;
    }
    chain = *next;
  }
  // built and the chain's depth both equal kMaxTreeDepth, 10000 per the message, so the limit is
  // reached exactly and only the next level is refused.
  EXPECT_EQ(built, limits::kMaxTreeDepth);
  EXPECT_EQ(chain->depth, limits::kMaxTreeDepth);
  // Wrapping the full chain in a call would also pass the limit, so make_call refuses with the
  // same message.
  auto call = make_call("abs", {chain});
  ASSERT_FALSE(call.has_value());
  EXPECT_EQ(call.error().message(), refused);

  SignalMap signals{{"x", {1}}};
  EXPECT_EQ(*evaluate_expr(*chain, signals, 0), 10000.0);
  std::string text = expr_text(*chain);
  // The text is x followed by kMaxTreeDepth - 1 copies of " + 1", four bytes each, with no
  // parentheses because + groups to the left.
  EXPECT_EQ(text.size(), 1 + 4 * (limits::kMaxTreeDepth - 1));
  // Dropping the last handle frees every node of the chain inside the test, where running out of
  // stack would end the run.
  chain.reset();  // drops the whole chain
}

// Sample by sample, a term at the depth limit is evaluated on a small thread stack too, up to
// the first error in evaluation order.
TEST(Expr, DeepestTermsEvaluateOnASmallStack) {
  // run_with_stack runs the lambda on a thread with only kSmallStackBytes of stack, so stack use
  // that grows with depth shows up here.
  testing::run_with_stack(testing::kSmallStackBytes, [] {
    Expr quotient = make_variable("x"), call = make_variable("x");
    for (std::size_t i = 1; i < limits::kMaxTreeDepth; ++i) {
      // quotient becomes x / y / y / ..., a left-leaning chain of divisions, and call nests
      // min(..., 5) to the same depth.
      quotient = *make_binary(BinaryOp::Div, quotient, make_variable("y"));
      call = *make_call("min", {call, make_literal(5)});
    }
    const SignalMap signals{{"x", {8, 8}}, {"y", {1, 0}}};
    // At sample 0, y is 1, so 8 stays 8 through every division. At sample 1, y is 0, and the
    // innermost division x / y is the first to fail, so only its text is quoted.
    EXPECT_EQ(*evaluate_expr(*quotient, signals, 0), 8);
    EXPECT_EQ(evaluate_expr(*quotient, signals, 1).error().message(),
              EngineError::division_by_zero("x / y").message());
    // The innermost min(8, 5) gives 5, and each enclosing min(5, 5) keeps 5.
    EXPECT_EQ(*evaluate_expr(*call, signals, 0), 5);
  });
}

}  // namespace
}  // namespace tolvar
