/*
 * Exercises the formula layer end to end: formulas parsed with must_parse or built with the make_*
 * constructors are queried for depth, variables and temporality; intervals and probability
 * thresholds are validated with exact error texts; comparison robustness is checked for sign and
 * magnitude; and the nesting limit is probed from each constructor. The last two tests build trees
 * exactly at limits::kMaxTreeDepth and check that formatting, variable collection, evaluation and
 * teardown all complete, the final one on a stack the size of a pool worker's.
 */
#include "formula/formula.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula/printer.hpp"
#include "formula_fixtures.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
using testing::run_with_stack;

// depth counts formula levels only, so "x > 0" is 1 and each operator adds one: "not not not x > 0
// -> y > 0" is 5, so -> binds looser than not. A probability operator adds a level without making
// the formula temporal.
TEST(Formula, StructuralQueries) {
  const struct {
    const char* text;
    std::size_t depth;
    std::vector<std::string> variables;
    bool temporal;
  } cases[] = {
      {"x > 0", 1, {"x"}, false},
      {"always x > 0", 2, {"x"}, true},
      {"(x > 0 and y > 0) or next z > 0", 3, {"x", "y", "z"}, true},
      {"b + a > c and a < max(b, d)", 2, {"a", "b", "c", "d"}, false},
      {"1 > 2 or abs(3) < 1", 2, {}, false},
      {"x > 0 and not y > 0", 3, {"x", "y"}, false},
      {"P >= 0.9 (x > 0)", 2, {"x"}, false},
      {"P >= 0.9 (always x > 0)", 3, {"x"}, true},
      {"next x > 0", 2, {"x"}, true},
      {"not not not x > 0 -> y > 0", 5, {"x", "y"}, false},
      {"x > 0 since[1, 2] y > 0", 2, {"x", "y"}, true},
      {"once (historically x > 0)", 3, {"x"}, true},
      // Bytewise order, a prefix first.
      {"é > 0 and x1 > 0 and x > 0 and a > 0 and B > 0 and x > a",
       6,
       {"B", "a", "x", "x1", "é"},
       false},
  };
  for (const auto& c : cases) {
    Formula f = must_parse(c.text);
    // Stops the case before the null formula is dereferenced.
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->depth, c.depth) << c.text;
    // Variables come back sorted and without duplicates: "x" appears twice in the last case but
    // once in the list.
    EXPECT_EQ(formula_variables(*f), c.variables) << c.text;
    EXPECT_EQ(formula_is_temporal(*f), c.temporal) << c.text;
  }
}

// Lower bounds must be finite and non-negative, with -0.0 accepted. A missing upper bound means
// unbounded, but an explicit infinite upper bound is refused, and equal bounds are valid.
TEST(Formula, ValidateInterval) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string prefix = "invalid interval configuration: ";
  const struct {
    double lower;
    std::optional<double> upper;
    std::string error;  // empty when the interval is valid
  } cases[] = {
      {0, std::nullopt, ""},
      {2, 2, ""},
      {-0.0, 1, ""},
      {1.5, 1e9, ""},
      {-1, std::nullopt, "an interval lower bound must be finite and at least 0, found -1"},
      {inf, std::nullopt, "an interval lower bound must be finite and at least 0, found inf"},
      {nan, 3, "an interval lower bound must be finite and at least 0, found NaN"},
      {0, inf, "an interval upper bound must be finite; leave it unbounded for inf, found inf"},
      {0, nan, "an interval upper bound must be finite; leave it unbounded for inf, found NaN"},
      {3, 1, "interval lower bound 3 is greater than upper bound 1"},
      {0.5, -0.0, "interval lower bound 0.5 is greater than upper bound -0"},
  };
  for (const auto& c : cases) {
    auto interval = validate_interval(c.lower, c.upper);
    if (c.error.empty()) {
      ASSERT_TRUE(interval.has_value()) << c.lower;
      EXPECT_TRUE(testing::same_number(interval->lower, c.lower));
      EXPECT_EQ(interval->upper, c.upper);
    } else {
      ASSERT_FALSE(interval.has_value()) << c.error;
      EXPECT_EQ(interval.error().kind(), ErrorKind::InvalidConfig);
      // message() carries the kind's prefix, so each expected text is prefix + error.
      EXPECT_EQ(interval.error().message(), prefix + c.error);
    }
  }
}

// The accepted range is the closed [0, 1], with -0.0 accepted; NaN and infinity are refused.
TEST(Formula, ValidateThreshold) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double valid : {0.0, -0.0, 0.5, 1.0}) EXPECT_TRUE(validate_threshold(valid)) << valid;
  const struct {
    double threshold;
    const char* text;
  } refused[] = {
      {-0.1, "probability threshold -0.1 is outside [0, 1]"},
      {1.5, "probability threshold 1.5 is outside [0, 1]"},
      {std::nan(""), "probability threshold NaN is outside [0, 1]"},
      {inf, "probability threshold inf is outside [0, 1]"},
  };
  for (const auto& c : refused) {
    auto threshold = validate_threshold(c.threshold);
    ASSERT_FALSE(threshold) << c.text;
    EXPECT_EQ(threshold.error().kind(), ErrorKind::InvalidConfig);
    // text() is compared without any prefix, unlike message() in the interval test.
    EXPECT_EQ(threshold.error().text(), c.text);
  }
}

// Robustness is a signed distance: with l = 1 and r = 3, Less gives r - l = 2 and Greater gives l
// - r = -2. Strict and non-strict forms agree, Equal is -|l - r| and NotEqual is +|l - r| in
// either operand order.
TEST(Formula, ComparisonRobustness) {
  const struct {
    Comparison op;
    double l, r, robustness;
  } cases[] = {
      {Comparison::Less, 1, 3, 2},     {Comparison::LessEqual, 1, 3, 2},
      {Comparison::Greater, 1, 3, -2}, {Comparison::GreaterEqual, 1, 3, -2},
      {Comparison::Equal, 1, 3, -2},   {Comparison::Equal, 3, 1, -2},
      {Comparison::NotEqual, 1, 3, 2}, {Comparison::NotEqual, 3, 1, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(comparison_robustness(c.op, c.l, c.r), c.robustness) << comparison_symbol(c.op);
  // x == x is -0 and x != x is +0: both compare equal to zero.
  EXPECT_TRUE(std::signbit(comparison_robustness(Comparison::Equal, 4, 4)));
  EXPECT_FALSE(std::signbit(comparison_robustness(Comparison::NotEqual, 4, 4)));
  // A NaN operand propagates rather than producing a sign.
  EXPECT_TRUE(std::isnan(comparison_robustness(Comparison::Less, std::nan(""), 1)));
}

// Formulas built in code are refused past the depth limit with an error naming it, and one at
// the limit can be walked and dropped without exhausting the stack.
TEST(Formula, DepthLimit) {
  const std::string refused =
      "invalid formula configuration: the tree nests deeper than the limit of 10000 levels";
  // The chains below start at tree depth 2, so 2 + (kMaxTreeDepth - 2) constructor calls land
  // exactly on the limit.
  Formula base = must_parse("x > 0");  // two levels: the predicate and its terms
  const struct {
    const char* name;
    Result<Formula> (*grow)(Formula);
  } builders[] = {
      {"and", [](Formula f) { return make_binary(FormulaKind::And, f, f); }},
      {"not", [](Formula f) { return make_unary(FormulaKind::Not, f); }},
      {"always", [](Formula f) { return make_temporal(FormulaKind::Always, Interval{}, f); }},
      {"until",
       [](Formula f) { return make_temporal_binary(FormulaKind::Until, Interval{0, 1}, f, f); }},
      {"P", [](Formula f) { return make_probabilistic(ProbabilityComparison::Less, 0.5, f); }},
  };
  // Each builder wraps the chain until refused; the 100'000 cap ends the loop if no refusal comes.
  // "and" and "until" pass the same chain as both children, so the node count stays linear while
  // the depth grows.
  for (const auto& b : builders) {
    Formula chain = base;
    std::size_t steps = 0;
    for (; steps < 100'000; ++steps) {
      auto next = b.grow(chain);
      if (!next) {
        EXPECT_EQ(next.error().message(), refused) << b.name;
        break;
      }
      chain = *next;
    }
    // 10000 - 2 = 9998 accepted steps for every builder; the next call is the refused one.
    EXPECT_EQ(steps, limits::kMaxTreeDepth - 2) << b.name;
  }

  // A deep term below a predicate counts towards the same limit.
  Expr deep = make_variable("x");
  // kMaxTreeDepth - 2 multiplications over a depth-1 variable give an expression of depth
  // kMaxTreeDepth - 1, and the predicate brings it to the limit.
  for (std::size_t i = 1; i < limits::kMaxTreeDepth - 1; ++i)
    deep = *make_binary(BinaryOp::Mul, deep, make_variable("y"));
  Formula at_limit = *make_predicate(deep, Comparison::Less, make_literal(1));
  EXPECT_EQ(at_limit->tree_depth, limits::kMaxTreeDepth);
  // Any further level over a tree at the limit is refused.
  EXPECT_FALSE(make_unary(FormulaKind::Not, at_limit).has_value());

  Formula nots = base;
  // kMaxTreeDepth - 2 negations: tree depth reaches the limit while the formula depth is one less,
  // since the predicate's terms count only toward tree_depth.
  for (std::size_t i = 2; i < limits::kMaxTreeDepth; ++i)
    nots = *make_unary(FormulaKind::Not, nots);
  EXPECT_EQ(nots->depth, limits::kMaxTreeDepth - 1);
  EXPECT_EQ(formula_variables(*nots), std::vector<std::string>{"x"});
  EXPECT_FALSE(formula_is_temporal(*nots));
  std::string text = format_formula(*nots);
  // "x > 0" prints as 5 characters and each Not adds 5 more.
  EXPECT_EQ(text.size(), 5 + 5 * (limits::kMaxTreeDepth - 2));
  // One character for x, four for each multiplication and four for the comparison with 1.
  EXPECT_EQ(format_formula(*at_limit).size(), 1 + 4 * (limits::kMaxTreeDepth - 2) + 4);
  EXPECT_EQ(formula_variables(*at_limit), (std::vector<std::string>{"x", "y"}));
  // Dropping the last owners here tears down both limit-depth trees inside this test.
  nots.reset();
  at_limit.reset();
}

// Every walk over a tree at the depth limit fits the 4 MiB stack of a pool worker thread.
TEST(Formula, DeepestTreesAreWalkedOnAWorkerStack) {
  // Every walk below runs on a stack of testing::kWorkerStackBytes rather than the test thread's.
  run_with_stack(testing::kWorkerStackBytes, [] {
    Expr sum = make_variable("x");
    // Dividing by 1 keeps the value at x, so evaluation at index 0 with x = 7 must give exactly 7
    // after kMaxTreeDepth - 2 nested divisions.
    for (std::size_t i = 2; i < limits::kMaxTreeDepth; ++i)
      sum = *make_binary(BinaryOp::Div, sum, make_literal(1));
    EXPECT_EQ(*evaluate_expr(*sum, SignalMap{{"x", {7}}}, 0), 7);
    Formula f = *make_predicate(sum, Comparison::Less, make_variable("y"));
    EXPECT_EQ(format_formula(*f).size(), 1 + 4 * (limits::kMaxTreeDepth - 2) + 4);
    EXPECT_EQ(formula_variables(*f), (std::vector<std::string>{"x", "y"}));
    Formula nots = *make_predicate(make_variable("x"), Comparison::Less, make_literal(1));
    for (std::size_t i = 2; i < limits::kMaxTreeDepth; ++i)
      nots = *make_unary(FormulaKind::Not, nots);
    EXPECT_EQ(format_formula(*nots).size(), 5 + 5 * (limits::kMaxTreeDepth - 2));
    EXPECT_FALSE(formula_is_temporal(*nots));
  });
}

}  // namespace
}  // namespace tolvar
