/*
 * Tests parse_formula: the shape it gives to operators, the exact text and line and column of each
 * parse error, and the nesting counter limits::kMaxParseNesting. That counter turns deep or huge
 * inputs into a parse error. Failures come back as a Result whose error has ErrorKind::Parse, and
 * format_formula prints accepted trees so their grouping can be compared as text. The later tests
 * run the deepest accepted texts on a small stack. They also check that a tree deeper than the
 * build limit, though still within the counter, is reported as a parse error at an operator.
 */
#include "formula/parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formula/printer.hpp"
#include "formula_fixtures.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using testing::must_parse;

// Concatenates piece the given number of times; the reserve keeps megabyte inputs to one
// allocation.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Returns the error message, or on unexpected success the printed formula after `parsed as`.
// Either way, a mismatch shows up in the caller's expectation output.
std::string parse_error(std::string_view text) {
  auto parsed = parse_formula(text);
  // format_formula takes the node, so both the Result and the Formula handle inside it are
  // dereferenced.
  if (parsed) return "parsed as " + format_formula(**parsed);
  // The kind is only checked on failure, and a wrong kind is reported without stopping the test.
  EXPECT_EQ(parsed.error().kind(), ErrorKind::Parse);
  return parsed.error().message();
}

// The printer writes every compound node with its own parentheses, so the printed text shows
// the shape the parser gave the formula.
TEST(Parser, PrecedenceAndAssociativity) {
  // Implication groups to the right, while or and and group to the left, with and binding tighter.
  // Until and since bind tighter than and: when mixed they group to the left, and each one
  // repeated groups to the right. A temporal operator without an interval gets [0, inf]. Unary
  // minus prints as subtraction from 0 and binds tighter than ^, which groups to the right.
  // Parentheses around a lone comparison or value disappear.
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      {"a > 0 -> b > 0 -> c > 0", "(a > 0 implies (b > 0 implies c > 0))"},
      {"a > 0 or b > 0 and c > 0", "(a > 0 or (b > 0 and c > 0))"},
      {"a > 0 || b > 0 | c > 0", "((a > 0 or b > 0) or c > 0)"},
      {"a > 0 & b > 0 && c > 0", "((a > 0 and b > 0) and c > 0)"},
      {"a > 0 and b > 0 until c > 0", "(a > 0 and (b > 0 until[0, inf] c > 0))"},
      {"a > 0 since b > 0 until c > 0", "((a > 0 since[0, inf] b > 0) until[0, inf] c > 0)"},
      {"a > 0 until b > 0 until c > 0", "(a > 0 until[0, inf] (b > 0 until[0, inf] c > 0))"},
      {"a > 0 S b > 0 S c > 0", "(a > 0 since[0, inf] (b > 0 since[0, inf] c > 0))"},
      {"a > 0 or b > 0 -> c > 0 and d > 0", "((a > 0 or b > 0) implies (c > 0 and d > 0))"},
      {"always x > 1 and y > 0", "(always[0, inf](x > 1) and y > 0)"},
      {"G[0, 5] x > 1", "always[0, 5](x > 1)"},
      {"globally x > 1", "always[0, inf](x > 1)"},
      {"eventually x > 1", "eventually[0, inf](x > 1)"},
      {"F[1,2.5] x>1", "eventually[1, 2.5](x > 1)"},
      {"finally x > 1", "eventually[0, inf](x > 1)"},
      {"x > 0 until[1, inf] y > 0", "(x > 0 until[1, inf] y > 0)"},
      {"x > 0 U[0, 2] y > 0", "(x > 0 until[0, 2] y > 0)"},
      {"x > 0 S[1, 3] y > 0", "(x > 0 since[1, 3] y > 0)"},
      {"H[0, 2] x > 0", "historically[0, 2](x > 0)"},
      {"O x > 0", "once[0, inf](x > 0)"},
      {"X x > 0", "next(x > 0)"},
      {"next (x > 0 and y > 0)", "next((x > 0 and y > 0))"},
      {"always (eventually x > 0)", "always[0, inf](eventually[0, inf](x > 0))"},
      {"not (always x > 0)", "not(always[0, inf](x > 0))"},
      {"! not x > 0", "not(not(x > 0))"},
      {"not x > 0 until y > 0", "(not(x > 0) until[0, inf] y > 0)"},
      {"always[2, 2] x > 0", "always[2, 2](x > 0)"},
      {"always[-0, 1] x > 0", "always[-0, 1](x > 0)"},
      {"(x > 1)", "x > 1"},
      {"((x > 0) -> (y > 0))", "(x > 0 implies y > 0)"},
      {"(x + 1) * 2 > y", "(x + 1) * 2 > y"},
      {"((x)) > 1", "x > 1"},
      {"(x) + 1 > 0", "x + 1 > 0"},
      {"-x ^ 2 > 0", "(0 - x) ^ 2 > 0"},
      {"2 ^ 3 ^ 2 > 0", "2 ^ 3 ^ 2 > 0"},
      {"(2 ^ 3) ^ 2 > 0", "(2 ^ 3) ^ 2 > 0"},
      {"x - y - z > 0", "x - y - z > 0"},
      {"x - (y - z) > 0", "x - (y - z) > 0"},
      {"a + b * c % d / e >= 1", "a + b * c % d / e >= 1"},
      {"--x < 1", "0 - (0 - x) < 1"},
      {"x > -3", "x > 0 - 3"},
      {"f() > 0", "f() > 0"},
      {"max(x, 2*y) <= min(a,b)", "max(x, 2 * y) <= min(a, b)"},
      {"Sin(x, y, z) == 1", "Sin(x, y, z) == 1"},
      {"x != 1.5e3 % 7", "x != 1500 % 7"},
      {"x == 1e-7", "x == 0.0000001"},
      {"P >= 0.9 (x > 1)", "P>=0.9(x > 1)"},
      {"P<0.1(always[0,5] x > 0)", "P<0.1(always[0, 5](x > 0))"},
      {"P > -0 (x > 1)", "P>-0(x > 1)"},
      {"P <= 1 (x > 1) and y > 0", "(P<=1(x > 1) and y > 0)"},
      {"é > 1 # a comment", "é > 1"},
      {"nan > NaN", "nan > NaN"},
  };
  // f is tested first so a failed parse does not dereference an empty formula.
  for (const auto& c : cases) {
    Formula f = must_parse(c.text);
    if (f) {
      EXPECT_EQ(format_formula(*f), c.shape) << c.text;
    }
  }
}

TEST(Parser, ErrorsAndTheirPositions) {
  // Columns are 1-based, so for `x` the error points at column 2, just past the end of the input.
  // Where a reserved operator name stands in value position, the message adds a hint listing every
  // spelling of that operator.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "parse error at line 1, column 1: expected a value or `(`, found end of input"},
      {"x",
       "parse error at line 1, column 2: expected a comparison (<, <=, >, >=, ==, !=), "
       "found end of input"},
      {"x > 1 y",
       "parse error at line 1, column 7: unexpected variable `y` after a complete "
       "formula"},
      {"0 < x < 1", "parse error at line 1, column 7: unexpected `<` after a complete formula"},
      {"x > 1 and",
       "parse error at line 1, column 10: expected a value or `(`, found end of "
       "input"},
      {"always eventually x > 0",
       "parse error at line 1, column 8: expected a value or `(`, found `eventually`; `F`, "
       "`finally`, and `eventually` are reserved for the eventually operator"},
      {"not always x > 0",
       "parse error at line 1, column 5: expected a value or `(`, found `always`; `G`, "
       "`globally`, and `always` are reserved for the always operator"},
      {"x > 0 and next H x > 0",
       "parse error at line 1, column 16: expected a value or `(`, found `historically`; `H` "
       "and `historically` are reserved for the historically operator"},
      {"next[0, 1] x > 0", "parse error at line 1, column 5: expected a value or `(`, found `[`"},
      {"G > 5",
       "parse error at line 1, column 1: expected a value, found `always`; `G`, "
       "`globally`, and `always` are reserved for the always operator"},
      {"x > 1 and O == 2",
       "parse error at line 1, column 11: expected a value, found `once`; "
       "`O` and `once` are reserved for the once operator"},
      {"x > U",
       "parse error at line 1, column 5: expected a value or `(`, found `until`; `U` "
       "and `until` are reserved for the until operator"},
      {"S + 1 > 0",
       "parse error at line 1, column 1: expected a value or `(`, found `since`; "
       "`S` and `since` are reserved for the since operator"},
      {"X + 1 > 0", "parse error at line 1, column 3: expected a value or `(`, found `+`"},
      {"x > P",
       "parse error at line 1, column 5: expected a value or `(`, found `P`; `P` is "
       "reserved for the probabilistic operator"},
      {"x > inf", "parse error at line 1, column 5: expected a value or `(`, found `inf`"},
      {"x > and", "parse error at line 1, column 5: expected a value or `(`, found `and`"},
      {"(x + 1)",
       "parse error at line 1, column 7: expected a comparison (<, <=, >, >=, ==, "
       "!=), found `)`"},
      {"(x > 1",
       "parse error at line 1, column 7: expected `)` to close the group, found end "
       "of input"},
      {"(x + 1 > 2) * 3 > 0",
       "parse error at line 1, column 8: expected `)` to close the "
       "parentheses, found `>`"},
      {"f(x,) > 0", "parse error at line 1, column 5: expected a value or `(`, found `)`"},
      {"max(x, 1 > 0",
       "parse error at line 1, column 10: expected `)` to close the argument "
       "list, found `>`"},
      {"P == 0.9 (x > 1)",
       "parse error at line 1, column 3: `P` must be followed by >=, >, "
       "<=, or <, found `==`"},
      {"P (x > 1)",
       "parse error at line 1, column 3: `P` must be followed by >=, >, <=, or <, "
       "found `(`"},
      {"P > 1.5 (x > 1)",
       "parse error at line 1, column 1: probability threshold 1.5 must lie between 0 and 1; "
       "`P` is reserved for the probabilistic operator, so rename the signal if you meant a "
       "variable P"},
      {"x > 0 and P > -0.5 (x > 1)",
       "parse error at line 1, column 11: probability threshold -0.5 must lie between 0 and 1; "
       "`P` is reserved for the probabilistic operator, so rename the signal if you meant a "
       "variable P"},
      {"P > x (y > 1)",
       "parse error at line 1, column 5: expected a probability threshold, "
       "found variable `x`"},
      {"P > - (y > 1)",
       "parse error at line 1, column 7: expected a probability threshold, "
       "found `(`"},
      {"P > 0.5 x > 1",
       "parse error at line 1, column 9: expected `(` to open the "
       "probabilistic body, found variable `x`"},
      {"P > 0",
       "parse error at line 1, column 6: expected `(` to open the probabilistic body, "
       "found end of input"},
      {"P > 0.5 (x > 1",
       "parse error at line 1, column 15: expected `)` to close the "
       "probabilistic body, found end of input"},
      {"always[5, 2] x > 0",
       "parse error at line 1, column 7: interval lower bound 5 is "
       "greater than upper bound 2"},
      {"always[1, -2] x > 0",
       "parse error at line 1, column 7: interval lower bound 1 is "
       "greater than upper bound -2"},
      {"always[-1, 2] x > 0",
       "parse error at line 1, column 7: an interval's lower bound must "
       "be at least 0, found -1"},
      {"always[inf, 2] x > 0",
       "parse error at line 1, column 7: an interval's lower bound "
       "cannot be `inf`"},
      {"always[-inf, 2] x > 0",
       "parse error at line 1, column 9: expected an interval bound, "
       "found `inf`"},
      {"always[1 2] x > 0",
       "parse error at line 1, column 10: expected `,` between the "
       "interval bounds, found number 2"},
      {"always[0, 1 x > 0",
       "parse error at line 1, column 13: expected `]` to close the "
       "interval, found variable `x`"},
      {"always[a, 1] x > 0",
       "parse error at line 1, column 8: expected a number or `inf`, "
       "found variable `a`"},
      {"x > 0 until[] y > 0",
       "parse error at line 1, column 13: expected a number or `inf`, "
       "found `]`"},
      {"a\n  > 2 ?", "parse error at line 2, column 7: unexpected character `?`"},
      {"x >\n\t= 1",
       "parse error at line 2, column 2: stray `=`; write `==` to compare for "
       "equality"},
  };
  // Because parse_error returns the printed formula on success, a text that wrongly parses fails
  // here and shows its shape.
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

// Where the bounds are checked against each other, the whole interval is read first.
TEST(Parser, IntervalIsReadBeforeItsBoundsAreChecked) {
  // The missing comma is reported at the 2 in column 12, not the inf lower bound at column 7. The
  // comma check therefore comes before the inf check.
  EXPECT_EQ(parse_error("always[inf 2] x > 0"),
            "parse error at line 1, column 12: expected `,` between the interval bounds, found "
            "number 2");
  // -0 compares as 0, so 0.5 is above it, and the order error points at the interval's `[` in
  // column 7.
  EXPECT_EQ(parse_error("always[0.5, -0] x > 0"),
            "parse error at line 1, column 7: interval "
            "lower bound 0.5 is greater than upper bound -0");
}

TEST(Parser, NestingCounterLimit) {
  const std::string limit = "formula nests deeper than the limit of 256";
  // Asserting the constant keeps the hard-coded message and the boundary counts below in step with
  // it.
  ASSERT_EQ(limits::kMaxParseNesting, 256u);
  const struct {
    // Each pair straddles the counter: the accepted text is the deepest of its form, and one more
    // level is refused. A group around a formula costs about four times a prefix `!`, and a group
    // around a value about twice as much. The refused column is always the first token after the
    // last opener or operator. For example, `x > ` fills columns 1 to 4 and 251 copies of `1 + `
    // fill columns 5 to 1008, so the final `1` sits at 1009.
    std::string accepted, refused;
    std::size_t refused_column;
  } cases[] = {
      // 62 groups around a predicate, and 63; the 63rd fails at the predicate inside it.
      {repeat("(", 62) + "x > 0" + repeat(")", 62), repeat("(", 63) + "x > 0" + repeat(")", 63),
       64},
      {repeat("!", 250) + "x > 0", repeat("!", 251) + "x > 0", 252},
      // A conjunction of 251 predicates, and of 252: it fails at the first token of the last.
      {repeat("x > 0 and ", 250) + "x > 0", repeat("x > 0 and ", 251) + "x > 0", 2511},
      {"x > " + repeat("1 + ", 250) + "1", "x > " + repeat("1 + ", 251) + "1", 1009},
      {"x > " + repeat("-", 250) + "1", "x > " + repeat("-", 251) + "1", 256},
      {"x > " + repeat("(", 125) + "1" + repeat(")", 125),
       "x > " + repeat("(", 126) + "1" + repeat(")", 126), 131},
      {"x > " + repeat("2 ^ ", 250) + "1", "x > " + repeat("2 ^ ", 251) + "1", 1009},
  };
  for (const auto& c : cases) {
    // substr keeps the failure output short for texts of a thousand characters or more.
    EXPECT_TRUE(parse_formula(c.accepted).has_value()) << c.accepted.substr(0, 40);
    EXPECT_EQ(parse_error(c.refused),
              "parse error at line 1, column " + std::to_string(c.refused_column) + ": " + limit)
        << c.refused.substr(0, 40);
  }
}

// Text of about a megabyte: a disjunction of conjunctions parses; texts whose nesting passes
// the counter fail with its message instead of exhausting the stack.
TEST(Parser, MegabyteTexts) {
  // Builds 110 parenthesised rows joined by or, each row a conjunction of 110 comparisons.
  std::string big;
  for (int i = 0; i < 110; ++i) {
    big += i ? " or (" : "(";
    for (int j = 0; j < 110; ++j) {
      if (j) big += " and ";
      big += "signal_with_a_long_name_" + std::to_string(j) +
             " + 2.5 * other_signal_name >= 17.25 % limit_of_row_" + std::to_string(i);
    }
    big += ")";
  }
  ASSERT_GT(big.size(), 1'000'000u);
  Formula f = must_parse(big);
  ASSERT_TRUE(f);
  // Left-nested chains cost the counter little, yet the tree depth reaches 110 + 109 = 219.
  EXPECT_EQ(f->depth, 110u + 109u);
  // The variables are 110 distinct signal names, the shared other_signal_name and 110 row limits,
  // for 221 in all.
  EXPECT_EQ(formula_variables(*f).size(), 110u + 1u + 110u);

  // A flat conjunction is refused beyond 251 operands, so 100,000 of them fail, while each row
  // above holds only 110.
  const std::string refused[] = {
      repeat("x > 0 and ", 100'000) + "x > 0",
      "x > " + repeat("1 + ", 250'000) + "1",
      repeat("(", 1'000'000),
      repeat("not ", 250'000) + "x > 0",
      "x > " + repeat("-", 1'000'000) + "1",
      repeat("x > 0 -> ", 100'000) + "x > 0",
      "x > " + repeat("f(", 500'000),
  };
  // Only the message's end is compared, because the column depends on where each text passes the
  // limit.
  for (const std::string& text : refused)
    EXPECT_TRUE(parse_error(text).ends_with(": formula nests deeper than the limit of 256"))
        << text.substr(0, 20);
}

// Parsing as deep as the counter allows, and refusing deeper texts, fits a small thread stack.
TEST(Parser, NestingLimitFitsASmallStack) {
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer's frames are several times larger.
  constexpr std::size_t stack = 4 * testing::kSmallStackBytes;
#else
  // Without AddressSanitizer, the small stack size is used as it stands.
  constexpr std::size_t stack = testing::kSmallStackBytes;
#endif
  // The accepted texts sit at the deepest level the counter allows for groups, value groups,
  // calls, probabilistic bodies, temporal groups, negations and minus signs. The refused texts go
  // one level further or far beyond.
  testing::run_with_stack(stack, [] {
    const std::string accepted[] = {
        repeat("(", 62) + "x > 0" + repeat(")", 62),
        "x > " + repeat("(", 125) + "1" + repeat(")", 125),
        "x > " + repeat("f(", 125) + "1" + repeat(")", 125),
        repeat("P >= 0.5 (", 62) + "x > 0" + repeat(")", 62),
        repeat("always (", 62) + "x > 0" + repeat(")", 62),
        repeat("!", 250) + "x > 0",
        "x > " + repeat("-", 250) + "1",
    };
    for (const std::string& text : accepted)
      EXPECT_TRUE(parse_formula(text).has_value()) << text.substr(0, 20);
    // Until groups to the right, so 300 repeated `U` operators nest one inside another and trip
    // the counter.
    const std::string refused[] = {
        repeat("(", 63) + "x > 0" + repeat(")", 63),
        "x > " + repeat("f(", 126) + "1" + repeat(")", 126),
        repeat("(", 100'000),
        repeat("x > 0 U ", 300) + "x > 0",
    };
    for (const std::string& text : refused)
      EXPECT_TRUE(parse_error(text).ends_with(": formula nests deeper than the limit of 256"))
          << text.substr(0, 20);
  });
}

// Left-nested chains cost the counter little, so text within it can still build a tree deeper
// than the builders allow: that is a parse error at the operator where it happens.
TEST(Parser, TreeDeeperThanTheBuildLimitIsAParseError) {
  // Each group level is opened before `x`, so every group's sum becomes the left operand of the
  // enclosing chain.
  const int levels = 100;
  std::string text = repeat("(", levels) + "x";
  // The group at depth g holds 240 - 2g additions, which keeps each level under the counter. The
  // additions total 101 * 240 - 2 * 5050 = 14140, all on one left-leaning spine, past the tree
  // limit of 10000.
  for (int g = levels; g >= 0; --g) text += repeat(" + 1", 240 - 2 * g) + (g ? ")" : "");
  text += " > 0";
  std::string message = parse_error(text);
  // Only the prefix and the suffix are checked, since the column is wherever the build limit is
  // crossed.
  EXPECT_TRUE(message.starts_with("parse error at line 1, column ")) << message;
  EXPECT_TRUE(message.ends_with(": the tree nests deeper than the limit of 10000 levels"))
      << message;
}

}  // namespace
}  // namespace tolvar
