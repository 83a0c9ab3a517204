/*
 * Tests the formula printer in four ways. Hand-built trees of every term and formula kind must
 * print to fixed text. Parsed text must print in its canonical form. Trees as deep as the builders
 * allow must print inside a small-stack worker. Random trees shaped like the parser's output must
 * survive a print, parse, print round trip. The helpers at the top wrap the make_* factories so
 * each case reads as one nested expression.
 */
#include "formula/printer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "formula/parser.hpp"
#include "formula_fixtures.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
using testing::same_formula;

Expr var(const char* name) { return make_variable(name); }
Expr num(double v) { return make_literal(v); }
// The factories return wrapped results that these helpers dereference unchecked, so every case
// must pass inputs the factory accepts.
Expr bin(BinaryOp op, Expr a, Expr b) { return *make_binary(op, std::move(a), std::move(b)); }
Formula pred(Expr l, Comparison op, Expr r) {
  return *make_predicate(std::move(l), op, std::move(r));
}
// The leaf formula that most cases nest: a predicate comparing the named variable with 0.
Formula gt0(const char* name) { return pred(var(name), Comparison::Greater, num(0)); }
Formula unary(FormulaKind k, Formula f) { return *make_unary(k, std::move(f)); }
Formula both(FormulaKind k, Formula a, Formula b) {
  return *make_binary(k, std::move(a), std::move(b));
}
Formula timed(FormulaKind k, Interval i, Formula f) { return *make_temporal(k, i, std::move(f)); }
Formula timed2(FormulaKind k, Interval i, Formula a, Formula b) {
  return *make_temporal_binary(k, i, std::move(a), std::move(b));
}

// Terms get parentheses only where a lower-precedence child sits under a higher-precedence
// operator, as in (a + b) * c. Literals print without exponent notation, so 1e21 prints in full
// and 1e-7 prints as 0.0000001. NaN and the infinities print as words, and names print verbatim
// even with a space or a keyword spelling. Every binary formula carries its own parentheses, even
// when nested, as the last case shows.
TEST(Printer, TemplatesOfEveryVariant) {
  const double inf = std::numeric_limits<double>::infinity();
  // A missing upper bound prints as inf.
  const Interval unbounded{0, std::nullopt};
  const struct {
    Formula formula;
    const char* text;
  } cases[] = {
      {pred(bin(BinaryOp::Add, var("x"), num(1)), Comparison::GreaterEqual,
            bin(BinaryOp::Mul, num(2), var("y"))),
       "x + 1 >= 2 * y"},
      {pred(bin(BinaryOp::Mul, bin(BinaryOp::Add, var("a"), var("b")), var("c")),
            Comparison::Greater, num(0)),
       "(a + b) * c > 0"},
      {pred(var("x"), Comparison::Less, num(0.5)), "x < 0.5"},
      {pred(var("x"), Comparison::LessEqual, num(1e21)), "x <= 1000000000000000000000"},
      {pred(var("x"), Comparison::Equal, num(1.0 / 3)), "x == 0.3333333333333333"},
      {pred(var("x"), Comparison::NotEqual, num(1e-7)), "x != 0.0000001"},
      {pred(var("x"), Comparison::Greater, num(-3)), "x > -3"},
      {pred(var("x"), Comparison::Greater, num(std::nan(""))), "x > NaN"},
      {pred(num(inf), Comparison::Greater, num(-inf)), "inf > -inf"},
      {pred(var("x y"), Comparison::Greater, var("always")), "x y > always"},
      {unary(FormulaKind::Not, gt0("x")), "not(x > 0)"},
      {both(FormulaKind::And, gt0("x"), gt0("y")), "(x > 0 and y > 0)"},
      {both(FormulaKind::Or, gt0("x"), gt0("y")), "(x > 0 or y > 0)"},
      {both(FormulaKind::Implies, gt0("x"), gt0("y")), "(x > 0 implies y > 0)"},
      {timed(FormulaKind::Always, {0, 5}, gt0("x")), "always[0, 5](x > 0)"},
      {timed(FormulaKind::Eventually, {1, std::nullopt}, gt0("x")), "eventually[1, inf](x > 0)"},
      {timed2(FormulaKind::Until, {0, 3}, gt0("x"), gt0("y")), "(x > 0 until[0, 3] y > 0)"},
      {unary(FormulaKind::Next, gt0("x")), "next(x > 0)"},
      {timed2(FormulaKind::Since, unbounded, gt0("x"), gt0("y")), "(x > 0 since[0, inf] y > 0)"},
      {timed(FormulaKind::Historically, {0, 2}, gt0("x")), "historically[0, 2](x > 0)"},
      {timed(FormulaKind::Once, {-0.0, 1}, gt0("x")), "once[-0, 1](x > 0)"},
      {*make_probabilistic(ProbabilityComparison::GreaterEqual, 0.9,
                           timed(FormulaKind::Always, {0, 5}, gt0("x"))),
       "P>=0.9(always[0, 5](x > 0))"},
      {*make_probabilistic(ProbabilityComparison::Less, 1, gt0("x")), "P<1(x > 0)"},
      {unary(FormulaKind::Not, both(FormulaKind::And, gt0("a"), gt0("b"))),
       "not((a > 0 and b > 0))"},
      {both(FormulaKind::And, both(FormulaKind::And, gt0("a"), gt0("b")), gt0("c")),
       "((a > 0 and b > 0) and c > 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_formula(*c.formula), c.text);
}

// The parser desugars its input, so the printed text shows the tree rather than the spelling. G
// becomes always[0, inf], a bare eventually gets the same default interval, and -3 is built as 0 -
// 3.
TEST(Printer, ParsedTextPrintsInCanonicalForm) {
  const struct {
    const char* text;
    const char* printed;
  } cases[] = {
      {"G x > 1", "always[0, inf](x > 1)"},
      {"x > -3", "x > 0 - 3"},
      {"P>=0.5(x>1)", "P>=0.5(x > 1)"},
      {"eventually x > 0", "eventually[0, inf](x > 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_formula(*must_parse(c.text)), c.printed);
}

// Concatenates text the given number of times; zero times yields an empty string.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The printers keep their pending nodes on the heap, so trees as deep as the builders allow
// print on the small stack a host may give its threads: terms of every shape (each with its own
// parentheses), and formulas of every template.
TEST(Printer, DeepestTreesPrintOnASmallStack) {
  // The body runs on a thread with a small stack, where a recursive printer of this depth would
  // run out of stack.
  testing::run_with_stack(testing::kSmallStackBytes, [] {
    const std::size_t n = limits::kMaxTreeDepth - 2;  // term levels below a predicate's two
    using Grow = Expr (*)(Expr);
    // Each grow wraps the previous term as one child. Left-nested subtraction needs no
    // parentheses, but right-nested does. For n = 2, Sub(1, t) yields "1 - (1 - x)". Power runs
    // the other way: left-nested powers are parenthesized and right-nested ones are not. Calls
    // nest through their argument lists.
    const struct {
      Grow grow;
      std::string text;
    } terms[] = {
        {[](Expr t) { return bin(BinaryOp::Sub, t, num(1)); }, std::string("x") + repeated(" - 1", n)},
        {[](Expr t) { return bin(BinaryOp::Sub, num(1), t); },
         repeated("1 - (", n - 1) + "1 - x" + repeated(")", n - 1)},
        {[](Expr t) { return bin(BinaryOp::Pow, t, num(2)); },
         repeated("(", n - 1) + "x ^ 2" + repeated(") ^ 2", n - 1)},
        {[](Expr t) { return bin(BinaryOp::Pow, num(2), t); }, repeated("2 ^ ", n) + "x"},
        {[](Expr t) { return *make_call("max", {t, num(1)}); },
         repeated("max(", n) + "x" + repeated(", 1)", n)},
    };
    for (const auto& c : terms) {
      Expr t = var("x");
      for (std::size_t i = 0; i < n; ++i) t = c.grow(t);
      EXPECT_EQ(format_formula(*pred(t, Comparison::Less, num(0))), c.text + " < 0");
      // The term printed on its own must match the same text without the predicate's " < 0".
      EXPECT_EQ(expr_text(*t), c.text);
    }

    using GrowFormula = Formula (*)(Formula);
    // And grows on its left side and Until on its right, so both nesting directions of binary
    // formulas reach full depth.
    const struct {
      GrowFormula grow;
      std::string text;
    } formulas[] = {
        {[](Formula f) { return unary(FormulaKind::Not, f); },
         repeated("not(", n) + "x > 0" + repeated(")", n)},
        {[](Formula f) { return both(FormulaKind::And, f, gt0("y")); },
         repeated("(", n) + "x > 0" + repeated(" and y > 0)", n)},
        {[](Formula f) { return timed2(FormulaKind::Until, {0, 1}, gt0("y"), f); },
         repeated("(y > 0 until[0, 1] ", n) + "x > 0" + repeated(")", n)},
        {[](Formula f) { return *make_probabilistic(ProbabilityComparison::Greater, 0.5, f); },
         repeated("P>0.5(", n) + "x > 0" + repeated(")", n)},
    };
    for (const auto& c : formulas) {
      Formula f = gt0("x");
      for (std::size_t i = 0; i < n; ++i) f = c.grow(f);
      EXPECT_EQ(format_formula(*f), c.text);
    }
  });
}

// Random formulas of the shapes the parser produces (non-negative finite literals, identifier
// names, valid intervals and thresholds) read back as the same tree, and print stably.
class RandomFormula {
 public:
  // A fixed seed makes every run draw the same trees, so a failing text can be reproduced.
  explicit RandomFormula(unsigned seed) : rng_(seed) {}

  // At depth 0 or below the result is always a predicate; otherwise one of 13 picks is drawn
  // uniformly, with pick 12 falling to the probabilistic default. Depth bounds only formula
  // nesting, because the terms in each predicate get their own depth of 3.
  Formula formula(int depth) {
    int pick = depth <= 0 ? 0 : pick_in(0, 12);
    auto sub = [&] { return formula(depth - 1); };
    switch (pick) {
      case 0:
        // Indices 0 to 5 are cast to Comparison.
        return pred(term(3), static_cast<Comparison>(pick_in(0, 5)), term(3));
      case 1:
        return unary(FormulaKind::Not, sub());
      case 2:
        return both(FormulaKind::And, sub(), sub());
      case 3:
        return both(FormulaKind::Or, sub(), sub());
      case 4:
        return both(FormulaKind::Implies, sub(), sub());
      case 5:
        return timed(FormulaKind::Always, interval(), sub());
      case 6:
        return timed(FormulaKind::Eventually, interval(), sub());
      case 7:
        return timed2(FormulaKind::Until, interval(), sub(), sub());
      case 8:
        return unary(FormulaKind::Next, sub());
      case 9:
        return timed2(FormulaKind::Since, interval(), sub(), sub());
      case 10:
        return timed(FormulaKind::Historically, interval(), sub());
      case 11:
        return timed(FormulaKind::Once, interval(), sub());
      default:
        return *make_probabilistic(static_cast<ProbabilityComparison>(pick_in(0, 3)),
                                   number_in_unit(), sub());
    }
  }

 private:
  // Both bounds are inclusive.
  int pick_in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  double number() {
    static const double samples[] = {
        0, 1, 2.5, 0.1, 1e-7, 123456.75, 1e21, 3e-300, 0.3333333333333333};
    // Index 0 to 8 reaches each of the nine samples, all non-negative and finite.
    return samples[pick_in(0, 8)];
  }
  double number_in_unit() {
    // Thresholds stay within 0 to 1, and -0.0 is among them.
    static const double samples[] = {0, -0.0, 1, 0.5, 0.95, 1e-9};
    return samples[pick_in(0, 5)];
  }

  Interval interval() {
    // The lower bound is -0.0 for one pick in five; otherwise it is a sample.
    double lower = pick_in(0, 4) == 0 ? -0.0 : number();
    // One pick in three leaves the interval unbounded.
    if (pick_in(0, 2) == 0) return Interval{lower, std::nullopt};
    // Adding a non-negative sample keeps upper at or above lower; for example, 1 + 2.5 gives [1,
    // 3.5].
    return Interval{lower, lower + number()};
  }

  Expr term(int depth) {
    static const char* names[] = {"x", "y", "speed_2", "é", "_", "Always", "g", "nan", "e5"};
    static const char* functions[] = {"max", "min", "abs", "f", "Sin"};
    // At depth 0 or below only a literal or a name can appear. Otherwise picks 4 to 9 give a
    // binary operator, so six draws in ten branch.
    int pick = depth <= 0 ? pick_in(0, 1) : pick_in(0, 9);
    if (pick == 0) return num(number());
    // Every entry of names must read back as a variable name, including the non-ASCII one and
    // those spelled like keywords or numbers.
    if (pick == 1) return var(names[pick_in(0, 8)]);
    if (pick == 2) {
      // Unary minus as the parser builds it.
      return bin(BinaryOp::Sub, num(0), term(depth - 1));
    }
    if (pick == 3) {
      std::vector<Expr> args;
      // The argument count runs from 0 to 3, so calls with no arguments occur too.
      for (int i = pick_in(0, 3); i > 0; --i) args.push_back(term(depth - 1));
      return *make_call(functions[pick_in(0, 4)], std::move(args));
    }
    return bin(static_cast<BinaryOp>(pick_in(0, 5)), term(depth - 1), term(depth - 1));
  }

  std::mt19937 rng_;
};

TEST(Printer, RoundTripThroughTheParser) {
  RandomFormula random(20261214);
  for (int i = 0; i < 3000; ++i) {
    // Depth cycles through 1 to 6 across the 3000 trees.
    Formula original = random.formula(1 + i % 6);
    std::string text = format_formula(*original);
    auto parsed = parse_formula(text);
    // ASSERT ends the test here because the next lines dereference the parse result.
    ASSERT_TRUE(parsed.has_value()) << text << "\n" << parsed.error().message();
    EXPECT_TRUE(same_formula(*original, **parsed)) << text;
    // Reprinting the parsed tree must give identical text, so printing is a fixed point after one
    // round trip.
    EXPECT_EQ(format_formula(**parsed), text);
  }
}

}  // namespace
}  // namespace tolvar
