/*
 * Tests the reverse-mode gradient of log-sum-exp smooth robustness and the derivative of single
 * terms. Random formulas without until and since are checked against central differences of
 * smooth_robustness_value. Two reverse passes that differ only in a trailing argument must agree
 * bit for bit. Hand-picked cases fix the gradient at ties, at zero differences and on one-sample
 * traces, the text and order of refusals, the handling of shared subtrees, and term_derivative for
 * every arithmetic operator and function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/autodiff/term_derivative.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using K = FormulaKind;

// Returns the gradient of f over trace at temperature k with log-sum-exp smoothing, unwrapping the
// result so that any refusal fails the test.
SignalGradients gradient_of(const Formula& f, const Trace& trace, double k = 10) {
  return smooth_value_and_gradient(*f, trace, {k, SoftKind::LogSumExp}).value().gradients;
}

TEST(SmoothGradient, MatchesCentralDifferences) {
  RandomSmoothCases random(424242);
  // Across the 1500 rounds the formula depth cycles through 1, 2 and 3, and the temperature
  // alternates between 4 and 1.
  for (int round = 0; round < 1500; ++round) {
    const Formula f = random.formula(1 + round % 3, false);
    Trace trace = random.trace();
    const double k = round % 2 ? 1 : 4;
    // With settings {k}, the reported value must equal the log-sum-exp value at the same
    // temperature. This keeps the finite differences below on the same function.
    const SmoothValueAndGradient got = smooth_value_and_gradient(*f, trace, {k}).value();
    ASSERT_EQ(got.value, smooth_robustness_value(*f, trace, SoftKind::LogSumExp, k).value());
    for (auto& [name, values] : trace.signals)
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Each sample is nudged by ±1e-6 in place and restored before the next one, so every
        // difference sees the original trace at all other samples.
        const double at = values[i];
        values[i] = at + 1e-6;
        const double ahead = smooth_robustness_value(*f, trace, SoftKind::LogSumExp, k).value();
        values[i] = at - 1e-6;
        const double behind = smooth_robustness_value(*f, trace, SoftKind::LogSumExp, k).value();
        values[i] = at;
        const double exact = got.gradients.at(name)[i];
        if (std::isinf(ahead) || std::isinf(behind)) continue;  // an infinite value has no slope
        // The tolerance is 1e-5 plus 1e-5 relative to the exact slope. For example, an exact slope
        // of 3 allows an error of up to 4e-5.
        ASSERT_NEAR(exact, (ahead - behind) / 2e-6, 1e-5 + 1e-5 * std::fabs(exact))
            << "round " << round << " signal " << name << " sample " << i;
      }
  }
}

TEST(SmoothGradient, KeptAndRecomputedOperandsGiveTheSameBits) {
  RandomSmoothCases random(99);
  for (int round = 0; round < 300; ++round) {
    const Formula f = random.formula(2 + round % 2, false);
    const Trace trace = random.trace();
    Signal seed(trace.length());
    // Each seed weight is -1, 0 or 1 at random.
    for (double& a : seed) a = random.pick(3) - 1.0;  // zero weights are skipped
    SignalGradients kept, recomputed;
    for (const auto& [name, values] : trace.signals) {
      kept.emplace(name, Signal(values.size(), 0.0));
      recomputed.emplace(name, Signal(values.size(), 0.0));
    }
    // The two calls differ only in the trailing 0 and the map they fill. Both the returned values
    // and every gradient element, compared with same_bits, must match.
    const Signal value = smooth_reverse_pass(*f, trace.times, trace.signals, 3, seed, kept).value();
    const Signal again =
        smooth_reverse_pass(*f, trace.times, trace.signals, 3, seed, recomputed, 0).value();
    ASSERT_EQ(value, again);
    for (const auto& [name, values] : kept)
      for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(same_bits(values[i], recomputed.at(name)[i])) << "round " << round;
  }
}

TEST(SmoothGradient, EdgeCases) {
  const Trace trace = trace_of({0, 1, 2}, {{"x", {5, 1, 2}}, {"y", {0, 0, 0}}});
  const Trace three = trace_of({0, 1, 2}, {{"x", {3, 1, 2}}});
  const Trace low = trace_of({0, 1, 2}, {{"x", {1, 1, 2}}});
  const Trace zero = trace_of({0, 1}, {{"x", {0, 4}}, {"y", {0, 4}}});
  const Trace equal = trace_of({0, 1}, {{"x", {2, 2}}});
  const Trace one = trace_of({0}, {{"x", {5}}});
  const Formula x_gt_3 = gt("x", 3);
  const Formula x_eq_3 = pred(var("x"), Comparison::Equal, num(3));
  // Robustness is taken at sample 0, so for a plain predicate only x[0] gets a slope: +1 for x > 3
  // and -1 for x < 3. For x == 3 the slope is minus the sign of x - 3, taking +1 at zero, so x = 3
  // or 5 gives -1 and x = 1 gives +1. Always over two equal samples gives each a half. Next moves
  // the slope to sample 1 and gives none on a one-sample trace. floor has no slope, and min at x =
  // y = 0 follows x.
  const struct {
    Formula formula;
    const Trace& trace;
    Signal x;
  } cases[] = {
      {x_gt_3, trace, {1, 0, 0}},
      {pred(var("x"), Comparison::Less, num(3)), trace, {-1, 0, 0}},
      {x_eq_3, three, {-1, 0, 0}},  // +1 sign at a zero difference
      {x_eq_3, trace, {-1, 0, 0}},
      {x_eq_3, low, {1, 0, 0}},
      {temporal(K::Always, iv(0, 1), gt("x", 0)), equal, {0.5, 0.5}},
      {unary(K::Next, x_gt_3), trace, {0, 1, 0}},
      {unary(K::Next, x_gt_3), one, {0}},
      {unary(K::Not, unary(K::Not, x_gt_3)), trace, {1, 0, 0}},
      {pred(call("floor", {var("x")}), Comparison::Greater, num(0)), zero, {0, 0}},
      {pred(call("min", {var("x"), var("y")}), Comparison::Greater, num(0)), zero, {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x));
    const SignalGradients g = gradient_of(c.formula, c.trace);
    EXPECT_EQ(g.at("x"), c.x);
    // Every other signal must get an all-zero gradient as long as the trace.
    for (const auto& [name, values] : g)
      if (name != "x") {
        EXPECT_EQ(values, Signal(c.trace.length(), 0.0)) << name;
      }
  }
  // min of equal values follows its first argument.
  const SignalGradients g =
      gradient_of(pred(call("min", {var("x"), var("y")}), Comparison::Greater, num(0)), zero);
  // y is the second argument of min at the tie, so it gets no slope.
  EXPECT_EQ(g.at("y"), (Signal{0, 0}));
}

TEST(SmoothGradient, Refusals) {
  // y is 0 at sample 1, so x / y divides by zero there.
  const Trace trace = trace_of({0, 1}, {{"x", {1, 2}}, {"y", {1, 0}}});
  const std::string until_since =
      "unsupported: the reverse-mode gradient of until or since; use the finite-difference "
      "gradient";
  const Formula divides = pred(arith(BinaryOp::Div, var("x"), var("y")), Comparison::Less, num(1));
  const struct {
    Formula formula;
    Trace trace;
    SmoothSettings settings;
    std::string message;
  } cases[] = {
      {gt("x", 0),
       trace,
       {0},
       "invalid smooth robustness configuration: temperature must be "
       "finite and positive, got 0"},
      {gt("x", 0),
       trace,
       {kNaN, SoftKind::ArithmeticGeometricMean},
       "invalid smooth robustness configuration: temperature must be finite and positive, got NaN"},
      {gt("x", 0),
       Trace{},
       {10, SoftKind::ArithmeticGeometricMean},
       "cannot evaluate robustness over an empty trace; add at least one timed sample first"},
      {gt("x", 0),
       trace,
       {10, SoftKind::ArithmeticGeometricMean},
       "invalid smooth gradient configuration: the reverse-mode gradient supports only the "
       "log-sum-exp smoothing"},
      // Refused wherever it stands, even where it cannot change the value.
      {binary(K::Or, gt("x", 0), temporal2(K::Since, iv(0), gt("x", 0), gt("y", 0))),
       trace,
       {},
       until_since},
      {temporal2(K::Until, iv(0), gt("x", 0), gt("y", 0)), trace, {}, until_since},
      // The value comes first, and its errors with it.
      {binary(K::And, temporal2(K::Until, iv(0), gt("x", 0), gt("y", 0)), divides),
       trace,
       {},
       "division by zero while evaluating `x / y`"},
      {make_probabilistic(ProbabilityComparison::Less, 0.5, gt("x", 0)).value(),
       trace,
       {},
       "the probabilistic operator `P` needs statistical evaluation; deterministic robustness is "
       "undefined for it"},
  };
  // Each case must fail with exactly the listed message.
  for (const auto& c : cases) {
    auto got = smooth_value_and_gradient(*c.formula, c.trace, c.settings);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

// Trees that share subtrees: f & f sixty times over has 2^60 paths but 61 distinct nodes, each
// evaluated once; a shared node's adjoint is the sum of what its parents pass down.
TEST(SmoothGradient, SharedSubtreesOnce) {
  const Trace trace = trace_of({0, 1}, {{"x", {2, 5}}});
  Formula f = gt("x", 0);
  Expr t = var("x");
  for (int level = 0; level < 60; ++level) {
    f = binary(K::And, f, f);
    t = arith(BinaryOp::Add, t, t);
  }
  const SmoothValueAndGradient got = smooth_value_and_gradient(*f, trace, {10}).value();
  // The log-sum-exp soft-min of two equal values v is v - ln 2 / k. With k = 10 and x(0) - 0 = 2,
  // sixty levels give 2 - 60 ln 2 / 10.
  EXPECT_NEAR(got.value, 2 - 60 * std::log(2.0) / 10, 1e-12);
  EXPECT_NEAR(got.gradients.at("x")[0], 1, 1e-12);  // halves, summed back at every level
  EXPECT_EQ(got.gradients.at("x")[1], 0);
  const Formula doubled = pred(t, Comparison::Greater, num(0));
  // t is x doubled sixty times, that is 2^60 x, so its slope at sample 0 is exactly 2^60. {} uses
  // the default settings.
  EXPECT_EQ(smooth_value_and_gradient(*doubled, trace, {}).value().gradients.at("x")[0], 0x1p60);
}

TEST(TermDerivative, EveryOperatorAndFunction) {
  // z holds -0, so the derivative of abs at z takes its sign from a negative zero.
  const SignalMap signals = {{"x", {0.5}}, {"y", {2}}, {"z", {-0.0}}};
  const double x = 0.5;
  auto x_of = [&](const char* f) { return call(f, {var("x")}); };
  // These are the expected slopes with respect to x at sample 0, where x = 0.5 and y = 2, written
  // in the chain-rule form they come from. For example, y / x gives (0*0.5 - 2*1)/0.25 = -8, and y
  // mod x gives -trunc(4) = -4. min(2, 0.5) follows x while max follows y, and log is base 10,
  // through ln 10.
  const struct {
    Expr term;
    double expected;
  } cases[] = {
      {num(3), 0},
      {var("y"), 0},
      {var("x"), 1},
      {arith(BinaryOp::Add, var("x"), var("x")), 2},
      {arith(BinaryOp::Sub, var("y"), var("x")), -1},
      {arith(BinaryOp::Mul, var("x"), var("x")), 2 * x},
      {arith(BinaryOp::Div, var("y"), var("x")), (0 * x - 2 * 1) / (x * x)},
      {arith(BinaryOp::Mod, var("y"), var("x")), 0 - std::trunc(2 / x) * 1},
      {arith(BinaryOp::Pow, var("x"), num(3)), 1 * (std::pow(x, 2) * 3)},
      {arith(BinaryOp::Pow, var("y"), var("x")), std::pow(2, x) * (0 * x / 2 + std::log(2.0) * 1)},
      {x_of("abs"), 1},
      {call("abs", {var("z")}), 0},  // a derivative of 0 times the sign of -0
      {arith(BinaryOp::Mul, var("x"), call("abs", {var("z")})), 0},
      {x_of("sqrt"), 0.5 / std::sqrt(x)},
      {x_of("exp"), std::exp(x)},
      {x_of("ln"), 1 / x},
      {x_of("log"), 1 / (x * 2.302585092994046)},
      {x_of("sin"), std::cos(x)},
      {x_of("cos"), -std::sin(x)},
      {x_of("tan"), 1 / (std::cos(x) * std::cos(x))},
      {x_of("floor"), 0},
      {x_of("ceil"), 0},
      {call("min", {var("y"), var("x")}), 1},
      {call("max", {var("y"), var("x")}), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term_derivative(*c.term, "x", signals, 0), c.expected) << expr_text(*c.term);
  // The sign of |l - r| at l = -0 is -1, and NaN for NaN.
  EXPECT_EQ(sign_derivative(-0.0), -1);
  EXPECT_TRUE(std::isnan(sign_derivative(kNaN)));

  // Each failure carries the evaluator's message. y - 2 is 0, so the division fails; w has no
  // signal; max needs two arguments; and hypot is not a known function.
  const struct {
    Expr term;
    std::string message;
  } failures[] = {
      {arith(BinaryOp::Div, var("x"), arith(BinaryOp::Sub, var("y"), num(2))),
       "division by zero while evaluating `x / (y - 2)`"},
      {var("w"),
       "no value available for variable `w`; add a signal named `w` to the trace, or include it "
       "in the streaming update"},
      {call("max", {var("x")}), "function `max` takes 2 argument(s) but got 1"},
      {call("hypot", {var("x"), var("y")}),
       "unknown function `hypot` applied to 2 argument(s); supported functions are abs, sqrt, "
       "exp, ln, log, sin, cos, tan, floor, ceil, min, max"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(term_derivative(*f.term, "x", signals, 0).error().message(), f.message);
}

}  // namespace
}  // namespace tolvar
