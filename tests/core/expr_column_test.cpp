#include "expr/expr_column.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tolvar {
namespace {

Expr bin(BinaryOp op, Expr a, Expr b) { return make_binary(op, a, b).value(); }

// Terms over x and y (zeros among them, for divisions), a signal s shorter than some ranges and
// a missing z, with unknown calls and wrong argument counts now and then, and subterms shared
// with earlier ones, as builders in programs make them.
class RandomTerms {
 public:
  explicit RandomTerms(unsigned seed) : rng_(seed) {}

  Expr term(int depth) {
    if (!built_.empty() && pick(4) == 0) return built_[pick(static_cast<int>(built_.size()))];
    Expr t = depth == 0 ? leaf() : inner(depth - 1);
    built_.push_back(t);
    return t;
  }

  void forget() { built_.clear(); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  Expr leaf() {
    static const char* const names[] = {"x", "y", "y", "s", "z"};
    if (pick(3) == 0) return make_literal(pick(4) - 1.0);
    return make_variable(names[pick(pick(20) == 0 ? 5 : 4)]);
  }

  Expr inner(int depth) {
    static const char* const unary[] = {"abs", "sqrt", "floor"};
    switch (pick(12)) {
      case 0:
        return make_call(unary[pick(3)], {term(depth)}).value();
      case 1:
        return make_call(pick(2) ? "min" : "max", {term(depth), term(depth)}).value();
      case 2:
        if (pick(4) == 0) return make_call(pick(2) ? "foo" : "max", {term(depth)}).value();
        [[fallthrough]];
      default:
        return bin(static_cast<BinaryOp>(pick(6)), term(depth), term(depth));
    }
  }

  std::mt19937 rng_;
  std::vector<Expr> built_;
};

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// Columns give evaluate_expr's values sample by sample, and its first error: at the earliest
// failing sample, the left term's before the right's.
TEST(TermColumns, MatchSampleBySampleEvaluation) {
  RandomTerms random(31);
  const SignalMap signals{
      {"x", {3, -1, 0, 2, 5, -4, 1, 0}}, {"y", {1, 2, 0, -3, 0, 1, 4, -2}}, {"s", {2, 1, -1, 4}}};
  int failed = 0;
  for (int round = 0; round < 3000; ++round) {
    if (round % 8 == 0) random.forget();
    const Expr lhs = random.term(1 + round % 4), rhs = random.term(round % 3);
    const std::size_t count = static_cast<std::size_t>(random.pick(9));
    std::string expected_error;
    std::vector<double> expected_l, expected_r;
    for (std::size_t i = 0; i < count && expected_error.empty(); ++i) {
      auto l = evaluate_expr(*lhs, signals, i);
      auto r = l ? evaluate_expr(*rhs, signals, i) : l;
      if (!r) expected_error = r.error().message();
      expected_l.push_back(l ? *l : 0);
      expected_r.push_back(r ? *r : 0);
    }
    ColumnArena arena;
    ColumnView l, r;
    Status got = evaluate_term_columns(*lhs, *rhs, signals, count, arena, l, r);
    const std::string shown = "round " + std::to_string(round) + ": " + expr_text(*lhs) +
                              " against " + expr_text(*rhs) + " over " + std::to_string(count);
    if (!expected_error.empty()) {
      ++failed;
      ASSERT_FALSE(got) << shown;
      EXPECT_EQ(got.error().message(), expected_error) << shown;
      continue;
    }
    ASSERT_TRUE(got) << shown << ": " << got.error().message();
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_TRUE(same(l.at(i), expected_l[i]) && same(r.at(i), expected_r[i]))
          << shown << " at sample " << i;
  }
  EXPECT_GT(failed, 300);
}

// Columns are reused once every node that reads them has, so a term needs columns for its depth
// at most, never for its size, and a shared subterm is computed once.
TEST(TermColumns, ColumnsGrowWithDepthNotSize) {
  Expr sum = make_variable("x"), nested = make_variable("x");
  for (int k = 1; k < 200; ++k) {
    sum = bin(BinaryOp::Add, sum, make_variable("x"));
    nested = bin(BinaryOp::Sub, make_variable("x"), nested);
  }
  std::function<Expr(int)> balanced = [&](int levels) {
    if (levels == 0) return make_variable("x");
    return bin(BinaryOp::Add, balanced(levels - 1), balanced(levels - 1));
  };
  Expr doubled = make_variable("x");
  for (int k = 0; k < 60; ++k) doubled = bin(BinaryOp::Add, doubled, doubled);
  const struct {
    const char* name;
    Expr term;
    double value;
    std::size_t columns;
  } cases[] = {
      {"sum", sum, 200, 1},
      {"nested", nested, 0, 1},
      {"balanced, 8 levels", balanced(8), 256, 8},
      {"doubled 60 times", doubled, 0x1p60, 1},
  };
  const SignalMap signals{{"x", std::vector<double>(1000, 1)}};
  for (const auto& c : cases) {
    ColumnArena arena;
    ColumnView l, r;
    ASSERT_TRUE(evaluate_term_columns(*c.term, *make_literal(0), signals, 1000, arena, l, r));
    EXPECT_EQ(l.at(999), c.value) << c.name;
    EXPECT_EQ(arena.size(), c.columns) << c.name;
  }
}

}  // namespace
}  // namespace tolvar
