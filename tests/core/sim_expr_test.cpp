/*
 * Tests for simulation expression trees: the text form they print, the depth and size limits
 * enforced when a node is built, and how eval_sim_expr evaluates them. The helpers wrap the
 * make_sim_* factories and unwrap them with value(), so a node the library refuses throws inside
 * the helper. Evaluation takes a previous state, a time, noise models and a RandomSource. To see
 * how many draws a tree makes and in what order, the tests compare where a SampleRng stream stands
 * after evaluation with a replay that draws directly through sample_noise.
 */
#include "stochastic/sim_expr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"
#include "random/sample_rng.hpp"
#include "stochastic/sim_program.hpp"
#include "util/limits.hpp"
#include "worker_stack.hpp"

namespace tolvar {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

SimExpr add(SimExpr a, SimExpr b) {
  return make_sim_arithmetic(SimExprKind::Add, std::move(a), std::move(b)).value();
}
SimExpr sub(SimExpr a, SimExpr b) {
  return make_sim_arithmetic(SimExprKind::Sub, std::move(a), std::move(b)).value();
}
SimExpr divide(SimExpr a, SimExpr b) {
  return make_sim_arithmetic(SimExprKind::Div, std::move(a), std::move(b)).value();
}
SimExpr call(std::string name, std::vector<SimExpr> args) {
  return make_sim_call(std::move(name), std::move(args)).value();
}
// A constant leaf, used throughout to keep the test tables short.
SimExpr c(double v) { return make_sim_const(v); }

TEST(SimExprText, StructureForm) {
  const struct {
    SimExpr expr;
    const char* text;
  } cases[] = {
      {add(make_sim_prev(0), c(1)), "Add(Prev(0), Const(1.0))"},
      {make_sim_arithmetic(SimExprKind::Mul, c(2), make_sim_time()).value(),
       "Mul(Const(2.0), Time)"},
      {call("sin", {make_sim_noise(1)}), R"(Call("sin", [Noise(1)]))"},
      {call("max", {make_sim_prev(0), c(0.5)}), R"(Call("max", [Prev(0), Const(0.5)]))"},
      {call("abs", {c(-2)}), R"(Call("abs", [Const(-2.0)]))"},
      {call("none", {}), R"(Call("none", []))"},
      {call("q\"\\\t\n\r\x01", {make_sim_time()}), R"(Call("q\"\\\t\n\r\u{1}", [Time]))"},
      {divide(sub(c(1e-5), c(0.0001)), sub(c(1e16), c(-0.0))),
       "Div(Sub(Const(1e-5), Const(0.0001)), Sub(Const(1e16), Const(-0.0)))"},
      {add(c(kNaN), add(c(kInf), c(-kInf))), "Add(Const(NaN), Add(Const(inf), Const(-inf)))"},
      {add(c(1000000000000000.0), c(2.5e-7)), "Add(Const(1000000000000000.0), Const(2.5e-7))"},
  };
  for (const auto& test : cases) EXPECT_EQ(sim_expr_text(*test.expr), test.text);
}

// A Prev leaf has depth 1, and each pass of the loop wraps the tree once, alternating Add and sin.
// That gives exactly kMaxTreeDepth levels, with an Add outermost because the last depth,
// kMaxTreeDepth - 1, is odd. Wrapping it once more with cos must be refused.
TEST(SimExprDepth, RefusedPastTheLimitAndWalkedWithoutRecursion) {
  SimExpr deep = make_sim_prev(0);
  for (std::size_t depth = 1; depth < limits::kMaxTreeDepth; ++depth)
    deep = (depth % 2 ? add(deep, make_sim_noise(0)) : call("sin", {deep}));
  EXPECT_EQ(deep->depth, limits::kMaxTreeDepth);
  const auto refused = make_sim_call("cos", {deep});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid sim model configuration: the expression nests deeper than the limit of "
            "10000 levels");
  // Printing, evaluating and releasing a tree at the limit fit a small thread stack.
  static SimExpr shared;
  // Making the tree static lets the capture-less lambda reach it. Resetting it inside the lambda
  // makes its release also run on the small stack.
  shared = std::move(deep);
  testing::run_with_stack(testing::kSmallStackBytes, [] {
    const std::string text = sim_expr_text(*shared);
    EXPECT_TRUE(text.starts_with("Add(Call(\"sin\", [Add(Call("));
    EXPECT_TRUE(text.ends_with("Noise(0))]), Noise(0))")) << text.substr(text.size() - 40);
    // The tree reads Noise(0) and Prev(0), so one noise source and one state value are enough to
    // evaluate it.
    const NoiseModel noise[] = {make_gaussian(0, 1).value()};
    SampleRng rng = rng_from_seed(1);
    SampleRngSource source(rng);
    const double prev[] = {0.5};
    EXPECT_TRUE(std::isfinite(eval_sim_expr(*shared, prev, 0, noise, source)));
    shared.reset();
  });
}

// A shared subtree means what separate copies of it would: every occurrence is evaluated and
// draws on its own. A tree whose occurrences could not all be held is refused when built.
TEST(SimExprSharing, EveryOccurrenceCountsAndTheSizeIsBounded) {
  // Doubling by sharing keeps the node count small while size counts occurrences. Twenty doublings
  // of Time give 2^21 - 1 occurrences, and at time 0.5 the value is 0.5 × 2^20.
  SimExpr time = make_sim_time(), noise = make_sim_noise(0);
  for (int i = 0; i < 20; ++i) time = add(time, time);
  for (int i = 0; i < 10; ++i) noise = add(noise, noise);
  EXPECT_EQ(time->size, (2u << 20) - 1);
  const NoiseModel sources[] = {make_uniform(0, 1).value()};
  SampleRng rng = rng_from_seed(3), replay = rng_from_seed(3);
  SampleRngSource source(rng), replay_source(replay);
  EXPECT_EQ(eval_sim_expr(*time, {}, 0.5, sources, source), 0.5 * (1 << 20));
  double sum = 0;
  // The replay draws the 1024 uniforms in sequence, while the tree sums them pairwise. The order
  // of rounding differs, so only nearness is expected. The equal stream positions afterwards show
  // that exactly 1024 draws were made.
  for (int i = 0; i < 1024; ++i) sum += sample_noise(sources[0], replay_source);
  EXPECT_NEAR(eval_sim_expr(*noise, {}, 0, sources, source), sum, 1e-9);  // summed as a tree
  EXPECT_EQ(rng.next_u64(), replay.next_u64());
  // Sixty more doublings would need more than 2^80 occurrences, and construction is expected to
  // throw bad_alloc rather than build the tree.
  EXPECT_THROW(
      {
        for (int i = 0; i < 60; ++i) time = add(time, time);
      },
      std::bad_alloc);
}

struct EvalCase {
  const char* what;
  SimExpr expr;
  double expected;
};

TEST(SimEval, ProtectedOperationsAndNaN) {
  const SimExpr nan = c(kNaN);
  const EvalCase cases[] = {
      {"1/0", divide(c(1), c(0)), 1e38},
      {"-1/0", divide(c(-1), c(0)), 1e38},
      {"0/0", divide(c(0), c(0)), 1e38},
      {"NaN/0", divide(nan, c(0)), 1e38},
      {"1/1e-9", divide(c(1), c(1e-9)), 999999999.9999999},
      {"1/1e-10", divide(c(1), c(1e-10)), 1e38},
      {"1/NaN", divide(c(1), nan), kNaN},
      {"ln 0", call("ln", {c(0)}), -87.49823353377374},
      {"ln NaN", call("ln", {nan}), -87.49823353377374},
      {"log -5", call("log", {c(-5)}), -38},
      {"log 1000", call("log", {c(1000)}), 3},
      {"sqrt -4", call("sqrt", {c(-4)}), 0},
      {"sqrt NaN", call("sqrt", {nan}), 0},
      {"exp 1000", call("exp", {c(1000)}), 6.076030225056872e37},
      {"exp -1000", call("exp", {c(-1000)}), std::exp(-87.0)},
      {"exp NaN", call("exp", {nan}), kNaN},
      {"min NaN 3", call("min", {nan, c(3)}), 3},
      {"min 3 NaN", call("min", {c(3), nan}), 3},
      {"max NaN NaN", call("max", {nan, nan}), kNaN},
      {"pow 2 10", call("pow", {c(2), c(10)}), 1024},
      {"floor -1.5", call("floor", {c(-1.5)}), -2},
      {"ceil -1.5", call("ceil", {c(-1.5)}), -1},
      {"abs -2", call("abs", {c(-2)}), 2},
      {"unknown name", call("pow2", {c(2)}), kNaN},
      {"no arguments", call("abs", {}), kNaN},
      {"min without its second", call("min", {c(3)}), 3},
      {"Prev past the state", make_sim_prev(3), kNaN},
      {"Noise past the sources", make_sim_noise(1), kNaN},
      {"Prev and Time", add(make_sim_prev(1), make_sim_time()), 2.5 + 10},
  };
  const NoiseModel noise[] = {make_gaussian(0, 1).value()};
  const double prev[] = {1.5, 2.5};
  // The state is {1.5, 2.5} and the time is 10. A fresh seed-7 stream for each case keeps a draw
  // in one case from moving another. The table pins the guarded results: tiny or zero divisors
  // give 1e38, ln and log of zero, negative or NaN give ln 1e-38 and log10 1e-38, exp clamps to
  // e^±87, and min and max skip a single NaN. An unknown name, missing arguments or an index past
  // the state or the sources gives NaN.
  for (const EvalCase& test : cases) {
    SampleRng rng = rng_from_seed(7);
    SampleRngSource source(rng);
    const double value = eval_sim_expr(*test.expr, prev, 10, noise, source);
    if (std::isnan(test.expected))
      EXPECT_TRUE(std::isnan(value)) << test.what;
    else
      EXPECT_DOUBLE_EQ(value, test.expected) << test.what;
  }
}

// Draws happen in evaluation order, once per evaluated Noise node, never for arguments a call
// does not use.
TEST(SimEval, DrawOrder) {
  // Source 0 is uniform and source 1 is Gaussian, so the two models draw differently and a swapped
  // order would show up in the values.
  const NoiseModel noise[] = {make_uniform(0, 1).value(), make_gaussian(5, 1).value()};
  auto eval = [&](const SimExpr& e) {
    SampleRng rng = rng_from_seed(11);
    SampleRngSource source(rng);
    const double value = eval_sim_expr(*e, {}, 0, noise, source);
    return std::pair(value, rng.next_u64());  // the value and where the stream stands
  };
  auto draws = [&](int n) {
    SampleRng rng = rng_from_seed(11);
    SampleRngSource source(rng);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(sample_noise(noise[i % 2 ? 1 : 0], source));
    return std::pair(values, rng.next_u64());
  };
  const auto [two, after_two] = draws(2);  // a uniform, then a Gaussian
  // Sub evaluates its left operand first: one uniform draw, then one Gaussian, matching draws(2)
  // both in value and in stream position.
  const auto [difference, after_difference] = eval(sub(make_sim_noise(0), make_sim_noise(1)));
  EXPECT_EQ(difference, two[0] - two[1]);
  EXPECT_EQ(after_difference, after_two);

  const auto [none, after_none] = draws(0);
  // sin takes one argument, so the Noise in second place is never evaluated and the stream does
  // not move.
  EXPECT_EQ(eval(call("sin", {c(0), make_sim_noise(0)})).second, after_none);
  EXPECT_EQ(eval(call("pow2", {c(0), make_sim_noise(0)})).second, after_none);
  const auto [one, after_one] = draws(1);
  // The unknown pow2 yields NaN. With Noise in first place exactly one draw happens, and the
  // second argument is never drawn.
  EXPECT_TRUE(std::isnan(eval(call("pow2", {make_sim_noise(0), make_sim_noise(1)})).first));
  EXPECT_EQ(eval(call("pow2", {make_sim_noise(0), make_sim_noise(1)})).second, after_one);
  // Noise(2) is past both sources, so it yields NaN without drawing.
  EXPECT_EQ(eval(make_sim_noise(2)).second, after_none);
}

}  // namespace
}  // namespace tolvar
