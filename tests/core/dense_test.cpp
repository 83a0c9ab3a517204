/*
 * Tests dense-time robustness, where signals are read as piecewise linear between samples. The
 * expected values come from hand-worked samples, from discrete-time robustness on random formulas,
 * and from a direct scan for until and since. AgreeingFormulas builds random formulas only from
 * cases where both semantics coincide and records how far their windows reach, so the comparison
 * reads only samples whose windows stay inside the trace. The remaining tests pin the zero
 * crossing that equality inserts, which error is reported when several are present, that shared
 * subtrees evaluate like unshared copies, that nesting just under the depth limit runs, the
 * syntactic linearity check, NaN witnesses in until and since, and how violation spans are read
 * from negative samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "formula/parser.hpp"
#include "formula/printer.hpp"
#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"
#include "util/limits.hpp"

namespace tolvar {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
using K = FormulaKind;
using C = Comparison;

// These builders unwrap each constructor's Result with value(), because every fixture below is
// meant to build successfully.
Expr var(const char* name) { return make_variable(name); }
Expr num(double v) { return make_literal(v); }
Expr bin(BinaryOp op, Expr l, Expr r) {
  return make_binary(op, std::move(l), std::move(r)).value();
}
Expr call(const char* name, std::vector<Expr> args) {
  return make_call(name, std::move(args)).value();
}
Formula pred(Expr l, C op, Expr r) {
  return make_predicate(std::move(l), op, std::move(r)).value();
}
// This shorthand compares a variable with a constant. For example, pred("x", C::Greater, 0) has
// robustness x, and pred("x", C::Less, 2) has robustness 2 - x, as the predicate case below shows.
Formula pred(const char* x, C op, double c) { return pred(var(x), op, num(c)); }
Formula unary(K kind, Formula f) { return make_unary(kind, std::move(f)).value(); }
Formula both(K kind, Formula l, Formula r) {
  return make_binary(kind, std::move(l), std::move(r)).value();
}
Formula window(K kind, double a, std::optional<double> b, Formula f) {
  return make_temporal(kind, Interval{a, b}, std::move(f)).value();
}
Formula window(K kind, double a, std::optional<double> b, Formula l, Formula r) {
  return make_temporal_binary(kind, Interval{a, b}, std::move(l), std::move(r)).value();
}
Formula prob(Formula f) {
  return make_probabilistic(ProbabilityComparison::GreaterEqual, 0.5, std::move(f)).value();
}
Trace trace(std::vector<double> times, std::vector<NamedColumn> columns) {
  return build_trace(std::move(times), std::move(columns)).value();
}

// NaN is matched by isnan; every other value must be exactly equal, so -0 and +0 count as the
// same.
void expect_same(double got, double expected, const std::string& context) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(got)) << context << ": got " << got;
  else
    EXPECT_EQ(got, expected) << context;
}

// Each case lists one expected robustness per trace sample, in trace order.
struct SamplesCase {
  const char* name;
  Formula formula;
  Trace trace;
  std::vector<double> expected;
};

TEST(DenseRobustness, SamplesAndValue) {
  const Trace one = trace({0}, {{"x", {3}}});
  const Trace ramp = trace({0, 10}, {{"x", {0, 10}}});
  const Trace xy_until = trace({0, 1, 2}, {{"x", {1, 1, 1}}, {"y", {-1, -1, 1}}});
  const Trace xy_since = trace({0, 1, 2}, {{"x", {1, 1, 1}}, {"y", {1, -1, -1}}});
  const Trace four = trace({0, 1, 2, 3}, {{"x", {1, 3, -2, 5}}, {"y", {0, 0, 4, 4}}});
  const Formula x_pos = pred("x", C::Greater, 0);
  const Formula y_pos = pred("y", C::Greater, 0);
  // Take "and" on the trace four: min(x, y) is min(1, 0) = 0 at sample 0, min(-2, 4) = -2 at
  // sample 2, and min(5, 4) = 4 at sample 3. "Always" [0, 1] takes min over the next unit: min(1,
  // 3) = 1, min(3, -2) = -2, min(-2, 5) = -2, and only 5 at t = 3. In "reaches the crossing", x -
  // 5 peaks at 0 when t = 5, which lies between the ramp's two samples.
  const SamplesCase cases[] = {
      {"predicate", pred("x", C::Less, 2), four, {1, -1, 4, -3}},
      {"not", unary(K::Not, x_pos), four, {-1, -3, 2, -5}},
      {"and", both(K::And, x_pos, y_pos), four, {0, 0, -2, 4}},
      {"or", both(K::Or, x_pos, y_pos), four, {1, 3, 4, 5}},
      {"implies", both(K::Implies, x_pos, y_pos), four, {0, 0, 4, 4}},
      {"held sample", window(K::Always, 0, 5, pred("x", C::Greater, 1)), one, {2}},
      {"reaches the crossing", window(K::Eventually, 0, 5, pred("x", C::Greater, 5)), ramp, {0, 5}},
      {"always", window(K::Always, 0, 1, x_pos), four, {1, -2, -2, 5}},
      {"unbounded eventually", window(K::Eventually, 1, std::nullopt, x_pos), four, {5, 5, 5, 5}},
      {"past the end", window(K::Eventually, 5, 6, x_pos), four, {5, 5, 5, 5}},
      {"historically", window(K::Historically, 0, 1, x_pos), four, {1, 1, -2, -2}},
      {"once", window(K::Once, 1, 2, x_pos), four, {1, 1, 3, 3}},
      {"until", window(K::Until, 0, 2, x_pos, y_pos), xy_until, {1, 1, 1}},
      {"since", window(K::Since, 0, 2, x_pos, y_pos), xy_since, {1, 1, 1}},
      {"until after the end", window(K::Until, 5, 6, x_pos, y_pos), xy_until, {-inf, -inf, -inf}},
      {"since before the start", window(K::Since, 1, 2, x_pos, y_pos), xy_since, {-inf, 1, 1}},
  };
  for (const auto& c : cases) {
    auto samples = dense_robustness_samples(*c.formula, c.trace);
    ASSERT_TRUE(samples) << c.name << ": " << samples.error().message();
    ASSERT_EQ(samples->size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      expect_same((*samples)[i], c.expected[i], c.name + (" sample " + std::to_string(i)));
    // The scalar value must equal the signal's first sample.
    auto value = dense_robustness_value(*c.formula, c.trace);
    ASSERT_TRUE(value) << c.name;
    expect_same(*value, c.expected[0], c.name);
  }
}

// Formulas on which dense and discrete time must agree at a sample: linear predicates, windows
// over an inequality (a linear interpolant takes its extremum at samples), until and since with a
// constant left operand, and connectives of these, read where every window stays inside the
// trace and has both ends on samples.
class AgreeingFormulas {
 public:
  // These two distances let the test skip samples whose windows would leave the trace.
  struct Generated {
    Formula formula;
    double future = 0, past = 0;  // how far the windows reach ahead and back
  };

  AgreeingFormulas(std::mt19937_64& rng, double dt) : rng_(rng), dt_(dt) {}

  Generated formula(int depth) {
    // At depth 0 only leaves are drawn, meaning a predicate or a single temporal operator over a
    // predicate. So temporal operators never nest, and every window stays over an inequality.
    int pick = pick_(rng_) % (depth == 0 ? 2 : 5);
    if (pick == 0) return {predicate()};
    if (pick == 1) return temporal();
    if (pick == 2) {
      Generated g = formula(depth - 1);
      return {unary(K::Not, g.formula), g.future, g.past};
    }
    // A connective reads both operands at the same instant, so its reach is the larger of theirs.
    Generated l = formula(depth - 1), r = formula(depth - 1);
    K kind = pick == 3 ? K::And : (pick_(rng_) % 2 ? K::Or : K::Implies);
    return {both(kind, l.formula, r.formula), std::max(l.future, r.future),
            std::max(l.past, r.past)};
  }

 private:
  // Every term is linear in x and y, which dense evaluation requires.
  Expr term() {
    switch (pick_(rng_) % 5) {
      case 0:
        return var("x");
      case 1:
        return var("y");
      case 2:
        return bin(BinaryOp::Mul, num(2), var("x"));
      case 3:
        return bin(BinaryOp::Sub, var("x"), var("y"));
      default:
        return bin(BinaryOp::Add, bin(BinaryOp::Div, var("y"), num(4)), num(1));
    }
  }
  // |d| bends between samples, so == and != agree only outside windows.
  Formula predicate(bool in_window = false) {
    // Inside a window only the first four comparisons are drawn, which leaves out the equality
    // tests the comment above names.
    C op = static_cast<C>(pick_(rng_) % (in_window ? 4 : 6));
    if (pick_(rng_) % 3 == 0) return pred(term(), op, term());
    return pred(term(), op, num(static_cast<double>(pick_(rng_) % 5) - 2));
  }
  Generated temporal() {
    static constexpr K kinds[] = {K::Always, K::Eventually, K::Historically,
                                  K::Once,   K::Until,      K::Since};
    K kind = kinds[pick_(rng_) % 6];
    // Window ends are whole multiples of dt, so with dt equal to the sample spacing both ends fall
    // on samples.
    double a = dt_ * static_cast<double>(pick_(rng_) % 3);
    std::optional<double> b;
    if (pick_(rng_) % 5 != 0) b = a + dt_ * static_cast<double>(pick_(rng_) % 4);
    // A window with no upper end records only its lower offset a as its reach.
    double reach = b.value_or(a);
    Formula f =
        kind == K::Until || kind == K::Since
            ? window(kind, a, b, pred(num(pick_(rng_) % 4), C::Greater, num(1)), predicate(true))
            : window(kind, a, b, predicate(true));
    return is_future_temporal(kind) ? Generated{f, reach, 0} : Generated{f, 0, reach};
  }

  std::mt19937_64& rng_;
  double dt_;
  std::uniform_int_distribution<int> pick_{0, 1 << 20};
};

TEST(DenseRobustness, AgreesWithDiscreteWhereWindowsEndOnSamples) {
  std::mt19937_64 rng(2024);
  std::uniform_real_distribution<double> value(-5, 5);
  int compared = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    // The step dt is 1, 0.5 or 0.25, all powers of two, so sample times and window ends are exact
    // in binary and line up without rounding.
    const double dt = std::ldexp(1.0, -(trial % 3));
    const std::size_t n = 2 + trial % 25;
    std::vector<double> times(n), x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
      // The start time is shifted between -2 and 1, and traces hold from 2 to 26 samples.
      times[i] = static_cast<double>(trial % 4) - 2 + dt * static_cast<double>(i);
      x[i] = value(rng);
      y[i] = value(rng);
      if (trial % 2) x[i] = std::round(x[i]), y[i] = std::round(y[i]);  // ties and zeros
    }
    const Trace t = trace(times, {{"x", x}, {"y", y}});
    auto g = AgreeingFormulas(rng, dt).formula(trial % 4);
    auto discrete = evaluate_discrete(*g.formula, t.times, t.signals);
    auto dense = dense_robustness_samples(*g.formula, t);
    ASSERT_TRUE(discrete && dense) << format_formula(*g.formula);
    for (std::size_t i = 0; i < n; ++i) {
      // Only samples whose whole window reach lies inside the trace are compared.
      if (times[i] + g.future > times.back() || times[i] - g.past < times.front()) continue;
      ++compared;
      EXPECT_EQ((*dense)[i], (*discrete)[i])
          << format_formula(*g.formula) << " at sample " << i << " of " << n << ", trial " << trial;
    }
  }
  // This floor catches a change that makes the reach filter skip nearly every sample.
  EXPECT_GT(compared, 2000);
}

TEST(DenseRobustness, EqualityInsertsItsZeroCrossing) {
  // Robustness of x == 1 is -|x - 1|. Along x from 0 to 2 that is -1 at both ends and 0 at t =
  // 0.5, which the evaluator adds as a breakpoint.
  const Trace t = trace({0, 1}, {{"x", {0, 2}}});
  const Formula eq = pred("x", C::Equal, 1);
  PwlSignal s = dense_robustness(*eq, t.times, t.signals).value();
  ASSERT_EQ(s.times, (std::vector<double>{0, 0.5, 1}));
  EXPECT_EQ(s.values, (std::vector<double>{-1, 0, -1}));
  // The inserted zero keeps a sign: -0 for equality and +0 for inequality, as the two signbit
  // checks require.
  EXPECT_TRUE(std::signbit(s.values[1]));
  PwlSignal ne = dense_robustness(*pred("x", C::NotEqual, 1), t.times, t.signals).value();
  EXPECT_EQ(ne.values, (std::vector<double>{1, 0, 1}));
  EXPECT_FALSE(std::signbit(ne.values[1]));
}

TEST(DenseRobustness, ErrorsInEvaluationOrder) {
  const Trace t = trace({0, 1}, {{"x", {1, 2}}, {"y", {0, 1}}});
  const Formula x_pos = pred("x", C::Greater, 0);
  const Formula square = pred(bin(BinaryOp::Mul, var("x"), var("x")), C::Greater, num(1));
  const Formula by_zero = pred(bin(BinaryOp::Div, var("x"), num(0)), C::Greater, num(1));
  const std::string nonlinear =
      "unsupported: dense-time evaluation needs linear predicates; rewrite it or use discrete "
      "robustness";
  const std::string next = "unsupported: next in dense time; use discrete robustness for it";
  const std::string p_message = EngineError::probabilistic_operator().message();
  const struct {
    const char* name;
    Formula formula;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"x * x", square, ErrorKind::Unsupported, nonlinear},
      {"abs", pred(call("abs", {var("x")}), C::Less, num(1)), ErrorKind::Unsupported, nonlinear},
      {"mod", pred(bin(BinaryOp::Mod, var("x"), num(2)), C::Equal, num(0)), ErrorKind::Unsupported,
       nonlinear},
      {"nonlinear right side", pred(num(1), C::Less, bin(BinaryOp::Div, num(2), var("x"))),
       ErrorKind::Unsupported, nonlinear},
      {"next", unary(K::Next, x_pos), ErrorKind::Unsupported, next},
      {"not next", unary(K::Not, unary(K::Next, x_pos)), ErrorKind::Unsupported, next},
      {"next in a window", window(K::Always, 0, 1, unary(K::Next, x_pos)), ErrorKind::Unsupported,
       next},
      {"P", prob(x_pos), ErrorKind::ProbabilisticOperator, p_message},
      {"P over a missing variable", prob(pred("z", C::Greater, 0)),
       ErrorKind::ProbabilisticOperator, p_message},
      {"unknown variable", pred("z", C::Greater, 0), ErrorKind::UnknownVariable,
       EngineError::unknown_variable("z").message()},
      {"left first", both(K::And, by_zero, prob(x_pos)), ErrorKind::DivisionByZero,
       "division by zero while evaluating `x / 0`"},
      {"left first again", both(K::Or, square, unary(K::Next, x_pos)), ErrorKind::Unsupported,
       nonlinear},
      {"until operands in order", window(K::Until, 0, 1, unary(K::Next, x_pos), prob(x_pos)),
       ErrorKind::Unsupported, next},
  };
  for (const auto& c : cases) {
    auto got = dense_robustness_value(*c.formula, t);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind(), c.kind) << c.name;
    EXPECT_EQ(got.error().message(), c.message) << c.name;
  }

  // All three entry points refuse an empty trace with the same EmptyTrace message.
  const Trace empty = trace({}, {});
  for (auto err : {dense_robustness_value(*x_pos, empty).error(),
                   dense_robustness_samples(*x_pos, empty).error(),
                   dense_robustness(*x_pos, empty.times, empty.signals).error()}) {
    EXPECT_EQ(err.kind(), ErrorKind::EmptyTrace);
    EXPECT_EQ(err.message(),
              "cannot evaluate robustness over an empty trace; add at least one timed sample "
              "first");
  }

  // Linear predicates are accepted.
  EXPECT_TRUE(
      dense_robustness_value(*pred(bin(BinaryOp::Mul, num(2), var("x")), C::Greater, num(1)), t));
  EXPECT_TRUE(dense_robustness_value(
      *pred(bin(BinaryOp::Div, var("x"), num(4)), C::LessEqual, var("y")), t));
}

// A subformula or term that several parents share is evaluated once and serves them all: the
// signal is that of the same tree without sharing, as printing and parsing it back builds it.
TEST(DenseRobustness, SharedSubtreesGiveTheSignalOfTheirUnsharedCopy) {
  const Trace t = trace({0, 0.5, 1.5, 2, 3}, {{"x", {1, -2, 0.5, 3, -1}}, {"y", {0, 1, -1, 2, 2}}});
  const Expr d = bin(BinaryOp::Sub, var("x"), var("y"));
  // The term d appears twice in p and once more on the right, and p and q are reused across the
  // cases. Printing and reparsing yields a tree with no shared nodes to compare against.
  const Formula p = pred(bin(BinaryOp::Add, d, d), C::Greater, bin(BinaryOp::Mul, num(2), d));
  const Formula q = window(K::Eventually, 0, 1, both(K::Or, p, pred("y", C::Less, 0)));
  const Formula cases[] = {
      both(K::And, p, p),
      both(K::Or, q, unary(K::Not, q)),
      window(K::Until, 0, 2, q, both(K::Implies, q, p)),
      window(K::Since, 0.5, std::nullopt, p, window(K::Once, 0, 1, both(K::And, q, q))),
  };
  for (const Formula& f : cases) {
    const std::string text = format_formula(*f);
    const Formula copy = parse_formula(text).value();
    const PwlSignal shared = dense_robustness(*f, t.times, t.signals).value();
    const PwlSignal unshared = dense_robustness(*copy, t.times, t.signals).value();
    EXPECT_EQ(shared.times, unshared.times) << text;
    EXPECT_EQ(shared.values, unshared.values) << text;
  }
}

TEST(DenseRobustness, DeepestFormulaFitsTheStack) {
  const Trace t = trace({0, 1, 2}, {{"x", {1, -2, 3}}});
  Formula f = pred("x", C::Greater, 0);
  // Each level alternates Not and a once window over the predicate, ending with the loop variable
  // at kMaxTreeDepth - 2.
  for (std::size_t depth = 2; depth < limits::kMaxTreeDepth - 1; ++depth)
    f = depth % 2 ? unary(K::Not, f) : window(K::Once, 0, 1, f);
  auto got = dense_robustness_samples(*f, t);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 3u);
}

TEST(Linearity, IsSyntactic) {
  const Expr x = var("x"), y = var("y");
  const struct {
    const char* text;
    Expr term;
    bool constant, linear;
  } cases[] = {
      {"2", num(2), true, true},
      {"x", x, false, true},
      {"max(1, 2)", call("max", {num(1), num(2)}), true, true},
      {"f()", call("f", {}), true, true},
      {"x * 2", bin(BinaryOp::Mul, x, num(2)), false, true},
      {"2 * x", bin(BinaryOp::Mul, num(2), x), false, true},
      {"x / 4 - y", bin(BinaryOp::Sub, bin(BinaryOp::Div, x, num(4)), y), false, true},
      {"3 ^ 2 + x", bin(BinaryOp::Add, bin(BinaryOp::Pow, num(3), num(2)), x), false, true},
      {"5 % 3", bin(BinaryOp::Mod, num(5), num(3)), true, true},
      {"x * y", bin(BinaryOp::Mul, x, y), false, false},
      {"2 / x", bin(BinaryOp::Div, num(2), x), false, false},
      {"abs(x)", call("abs", {x}), false, false},
      {"x ^ 1", bin(BinaryOp::Pow, x, num(1)), false, false},
      {"x % 2", bin(BinaryOp::Mod, x, num(2)), false, false},
      {"(x * y) * 0", bin(BinaryOp::Mul, bin(BinaryOp::Mul, x, y), num(0)), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_constant_expr(*c.term), c.constant) << c.text;
    EXPECT_EQ(is_linear_expr(*c.term), c.linear) << c.text;
  }
}

TEST(DenseUntil, NanRightOperandIsNoWitness) {
  const PwlSignal left = pwl_from_points({{0, 1}, {2, 1}});
  const PwlSignal all_nan = pwl_from_points({{0, nan}, {1, nan}, {2, nan}});
  const PwlSignal nan_first = pwl_from_points({{0, nan}, {1, 3}, {2, 3}});
  const PwlSignal nan_last = pwl_from_points({{0, 3}, {1, 3}, {2, nan}});
  // Each check runs with a bounded window and again with an unbounded one.
  for (Interval iv : {Interval{0, 2}, Interval{0, std::nullopt}}) {
    // Unchecked, a NaN witness at the window's start would read as +inf.
    EXPECT_EQ(pwl_value_at(dense_until(left, all_nan, iv), 0), -inf);
    // A NaN right operand at t = 0 is skipped, and the witness at t = 1 gives min(left 1, right 3)
    // = 1.
    EXPECT_EQ(pwl_value_at(dense_until(left, nan_first, iv), 0), 1);
    EXPECT_EQ(pwl_value_at(dense_since(left, all_nan, iv), 2), -inf);
    EXPECT_EQ(pwl_value_at(dense_since(left, nan_last, iv), 2), 1);
  }
  // Through a predicate: y * inf - y * inf is NaN at every sample.
  const Trace t = trace({0, 1, 2}, {{"x", {1, 1, 1}}, {"y", {1, 1, 1}}});
  const Expr y_inf = bin(BinaryOp::Mul, var("y"), num(inf));
  // Both sides of the right predicate are NaN, so until finds no witness and returns -inf rather
  // than NaN.
  const Formula f =
      window(K::Until, 0, 1, pred("x", C::Greater, 0), pred(y_inf, C::Greater, y_inf));
  EXPECT_EQ(dense_robustness_value(*f, t).value(), -inf);
}

// Random breakpoints with ties, zeros, infinities and NaN among the values.
PwlSignal random_signal(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> real(-3, 3), gap(0.01, 1);
  std::uniform_int_distribution<int> kind(0, 19);
  std::vector<PwlPoint> points;
  double t = real(rng);
  for (std::size_t k = 0; k < n; ++k, t += gap(rng)) {
    int pick = kind(rng);
    // Out of 20 draws, 10 give a uniform value, 7 a rounded one that can tie or be zero, and one
    // each gives +inf, -inf or NaN.
    double v = pick < 10    ? real(rng)
               : pick < 17  ? std::round(real(rng))
               : pick == 17 ? inf
               : pick == 18 ? -inf
                            : nan;
    // About one time in twenty is rounded to a whole number, and each step otherwise advances by
    // 0.01 to 1.
    points.push_back({kind(rng) == 0 ? std::round(t) : t, v});
  }
  return pwl_from_points(points);
}

TEST(DenseUntil, RangeFoldsEqualTheDirectScan) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> width(0, 3);
  int compared = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const PwlSignal left = random_signal(rng, 1 + trial % 40);
    const PwlSignal right = random_signal(rng, 1 + (trial * 7) % 40);
    // Every third trial starts the window at 0 and every fifth leaves it unbounded. When trial % 4
    // == 0 the window is a single point. Even trials widen the window up to tenfold.
    double a = trial % 3 == 0 ? 0 : width(rng);
    std::optional<double> b;
    if (trial % 5 != 0) b = a + (trial % 4 == 0 ? 0 : width(rng) * (trial % 2 ? 1 : 10));
    const Interval iv{a, b};
    for (bool until : {true, false}) {
      PwlSignal fast = until ? dense_until(left, right, iv) : dense_since(left, right, iv);
      PwlSignal scan =
          until ? dense_until_by_scan(left, right, iv) : dense_since_by_scan(left, right, iv);
      // The fast fold and the scan must produce identical breakpoint times and identical values,
      // NaN included.
      ASSERT_EQ(fast.times, scan.times);
      for (std::size_t k = 0; k < fast.size(); ++k, ++compared)
        expect_same(fast.values[k], scan.values[k],
                    (until ? "until trial " : "since trial ") + std::to_string(trial) +
                        " breakpoint " + std::to_string(k));
    }
  }
  EXPECT_GT(compared, 20000);
}

TEST(ViolationIntervals, RunsOfNegativeSamples) {
  const std::vector<double> times{0, 1, 2, 3};
  const struct {
    std::vector<double> values;
    // Each maximal run of samples below zero becomes a span from its first time to its last. Zero
    // and -0.0 do not count as negative, -inf does, and a NaN ends a run.
    std::vector<ViolationSpan> expected;
  } cases[] = {
      {{-1, -2, 3, -1}, {{0, 1}, {3, 3}}},
      {{0, 0}, {}},
      {{-1, nan, -1}, {{0, 0}, {2, 2}}},
      {{-1, -1, -1, -1, -1, -1}, {{0, 3}}},  // only the common prefix is read
      {{1, -1}, {{1, 1}}},
      {{-0.0, -inf, 2, -3}, {{1, 1}, {3, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(violation_intervals(times, c.values), c.expected);
  // With a single time only the first value, 0, is read, and it is not negative. The next call
  // reads two of the three values, giving one span from 5 to 6.
  EXPECT_EQ(violation_intervals(std::vector<double>{5}, times), std::vector<ViolationSpan>{});
  EXPECT_EQ(violation_intervals(std::vector<double>{5, 6}, std::vector<double>{-1, -1, 1}),
            (std::vector<ViolationSpan>{{5, 6}}));
}

}  // namespace
}  // namespace tolvar
