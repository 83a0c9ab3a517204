#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "synthesis/controller/anytime_planner.hpp"
#include "synthesis/controller/controller.hpp"
#include "synthesis/controller/convex_planner.hpp"
#include "synthesis/convex/convex_encoding.hpp"
#include "synthesis/driver/gradient_ascent.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using Values = std::vector<double>;
using Constraints = std::vector<ConvexConstraint>;

Formula parsed(const std::string& text) { return parse_formula(text).value(); }

// x(k+1) = x(k) + u(k) and a constant y, over five unit steps, predicted from x = 0.25 and y = 3:
// x at sample k is 0.25 + u_0 + ... + u_{k-1}.
LinearModel walk_with_constant() {
  return {{{1, 0}, {0, 1}}, {{1}, {0}}, {0, 0}, {"x", "y"}, 1, 5};
}

ConvexContext walk_context() {
  return predict_affine_states(walk_with_constant(), Values{0.25, 3});
}

// sign * (x - 1) at sample k as a constraint.
ConvexConstraint x_minus_one(std::size_t k, double sign) {
  ConvexConstraint c{Values(5, 0.0), sign * (0.25 - 1)};
  for (std::size_t j = 0; j < k; ++j) c.coefficients[j] = sign;
  return c;
}

void expect_constraints(const std::optional<Constraints>& got, const Constraints& want,
                        const std::string& text) {
  ASSERT_TRUE(got.has_value()) << text;
  ASSERT_EQ(got->size(), want.size()) << text;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].coefficients, want[i].coefficients) << text << " row " << i;
    EXPECT_DOUBLE_EQ((*got)[i].constant, want[i].constant) << text << " row " << i;
  }
}

TEST(ConvexEncoding, EncodesConjunctionsOfInequalitiesInOrder) {
  const ConvexContext context = walk_context();
  const ConvexConstraint y_at_least_0{Values(5, 0.0), 3};
  const struct {
    std::string text;
    Constraints want;
  } cases[] = {
      {"x <= 1", {x_minus_one(0, -1)}},
      {"x < 1", {x_minus_one(0, -1)}},
      {"x >= 1", {x_minus_one(0, 1)}},
      {"1 > x", {x_minus_one(0, -1)}},
      {"x == 1", {x_minus_one(0, -1), x_minus_one(0, 1)}},
      {"!(x < 1)", {x_minus_one(0, 1)}},
      {"x <= 1 and y >= 0", {x_minus_one(0, -1), y_at_least_0}},
      {"always[0, 2] (x <= 1)", {x_minus_one(0, -1), x_minus_one(1, -1), x_minus_one(2, -1)}},
      {"always[4, 9] (x <= 1)", {x_minus_one(4, -1), x_minus_one(5, -1)}},
      {"always[7, 9] (x <= 1)", {}},
      {"always[4, 4] (x >= 1 and always[1, 5] (x <= 1))", {x_minus_one(4, 1), x_minus_one(5, -1)}},
      // A product with a constant side stays affine.
      {"always[1, 1] (2 * x - y / 3 >= 0)", {{{2, 0, 0, 0, 0}, 0.5 - 1}}},
  };
  for (const auto& c : cases)
    expect_constraints(encode_convex(context, *parsed(c.text), 0), c.want, c.text);
}

TEST(ConvexEncoding, RefusesWhatIsNotAConjunctionOfAffineInequalities) {
  const ConvexContext context = walk_context();
  for (const char* text : {
           "x != 1",
           "!(x == 1)",
           "!(!(x < 1))",
           "!(x < 1 and y > 0)",
           "x < 1 or y > 0",
           "x < 1 -> y > 0",
           "eventually[0, 2] (x < 1)",
           "x < 1 until[0, 2] y > 0",
           "next (x < 1)",
           "historically[0, 2] (x < 1)",
           "once[0, 2] (x < 1)",
           "x < 1 since[0, 2] y > 0",
           "P>=0.9 (x < 1)",
           "time < 1",
           "z < 1",
           "abs(x) < 1",
           "x % 2 < 1",
           "x / (y - 3) < 1",
           "x / 0 < 1",
           // x * x is affine at sample 0, where x does not depend on the inputs yet, and
           // not at sample 1; the whole always is refused.
           "always[0, 5] (x * x < 1)",
           "x < 1 and always[1, 1] (x * x < 1)",
       })
    EXPECT_FALSE(encode_convex(context, *parsed(text), 0).has_value()) << text;
  EXPECT_TRUE(encode_convex(context, *parsed("x * x < 1"), 0).has_value());
}

// Rolled out with any input, the predicted forms give the model's own trajectory.
TEST(ConvexPlanner, PredictionsFollowTheRollout) {
  const LinearModel model{{{0.9, 0.2, 0}, {-0.1, 0.8, 0.3}, {0, 0.5, 1.1}},
                          {{1, 0}, {0, 2}, {0.5, -1}},
                          {0, 0, 0},
                          {"a", "b", "c"},
                          0.5,
                          4};
  const Values state{1, -2, 0.5}, input{0.3, -1, 2, 0.7, -0.4, 0.1, 1.5, -2};
  const Trace trace = linear_rollout(model, state, input).value();
  const ConvexContext context = predict_affine_states(model, state);
  ASSERT_EQ(context.states.size(), 5u);
  for (std::size_t k = 0; k <= 4; ++k)
    for (std::size_t i = 0; i < 3; ++i) {
      const DenseAffine& form = context.states[k][i];
      double value = form.constant;
      for (std::size_t j = 0; j < input.size(); ++j) value += form.coefficients[j] * input[j];
      EXPECT_NEAR(value, (*trace.lookup(model.variables[i]))[k], 1e-12) << k << " " << i;
    }
}

TEST(ConvexPlanner, MarginWeightBoundsEveryRowOverTheBox) {
  const Bounds unit = box(2, 1);
  const Bounds half_open = validate_bounds({-4, -kInf}, {4, kInf}).value();
  const struct {
    Constraints rows;
    const Bounds& box;
    std::size_t dimension;
    double want;
  } cases[] = {
      {{}, unit, 2, 100},
      {{{{1, 2}, 3}}, unit, 2, 100},
      {{{{1, 2}, 3}, {{100, 0}, -10}}, unit, 2, 220},
      {{{{1, 1}, 0}}, unbounded_box(2), 2, 100},  // no finite reach
      {{{{60}, 1}}, half_open, 2, 482},           // the row ends before the open coordinate
      {{{{60, 0}, 1}}, half_open, 2, 100},        // 0 * inf: the row is skipped
      {{{{60, 0}, 1}, {{-30, 0}, 0}}, half_open, 1, 482},  // the open coordinate is beyond
  };
  for (const auto& c : cases) EXPECT_EQ(margin_weight(c.rows, c.box, c.dimension), c.want);
}

TEST(ConvexPlanner, MaximisesTheMarginWithSmallInputs) {
  // Reach x >= 1 from 0 in one step and stay: the first input at its bound gives a margin of 1,
  // and the later inputs, which cannot raise the margin further, stay 0.
  const CountingModel model({{{1}}, {{1}}, {0}, {"x"}, 1, 3}, true);
  const Values plan =
      plan_convex(model, *parsed("always[1, 3] (x >= 1)"), box(3, 2), Values{0}).value();
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_NEAR(plan[0], 2, 1e-6);
  EXPECT_NEAR(plan[1], 0, 1e-6);
  EXPECT_NEAR(plan[2], 0, 1e-6);
  EXPECT_EQ(model.rollouts, 0);
}

TEST(ConvexPlanner, GivesWayWhereItDoesNotApply) {
  const CountingModel affine(double_integrator(4), true), opaque(double_integrator(4), false);
  const Formula band = parsed("always[0, 4] (x <= 1 and x >= -1)");
  const Values state{0, 0};
  EXPECT_TRUE(plan_convex(affine, *band, box(4, 1), state).has_value());
  EXPECT_FALSE(plan_convex(opaque, *band, box(4, 1), state).has_value());
  EXPECT_FALSE(plan_convex(affine, *band, box(5, 1), state).has_value());
  EXPECT_FALSE(plan_convex(affine, *band, box(3, 1), state).has_value());
  EXPECT_FALSE(plan_convex(affine, *parsed("eventually[0, 4] (x >= 1)"), box(4, 1), state));
  // Four million inputs: the predicted forms alone would take over 10^13 values.
  const std::uint64_t long_horizon = std::uint64_t(1) << 22;
  const CountingModel long_walk({{{1}}, {{1}}, {0}, {"x"}, 1, long_horizon}, true);
  EXPECT_FALSE(plan_convex(long_walk, *parsed("x <= 1"), unbounded_box(long_horizon), Values{0}));
}

TEST(AnytimePlanner, ChunksFitTheRemainingTime) {
  const struct {
    double elapsed, remaining;
    std::uint64_t steps_done, want;
  } cases[] = {
      {0, 1, 1, 8},          // no time per step known yet
      {1e-3, 9e-3, 1, 8},    // room for nine steps, but chunks hold at most eight
      {1e-3, 2.5e-3, 1, 2},  // room for two and a half
      {1e-3, 1e-4, 1, 1},    // at least one
      {4e-3, 3e-3, 4, 3},   {1e-3, 1e300, 1, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chunk_steps(c.elapsed, c.remaining, c.steps_done), c.want)
        << c.elapsed << " " << c.remaining << " " << c.steps_done;
}

TEST(AnytimePlanner, DeadlinesSaturate) {
  const MonotonicTime start{std::chrono::seconds(100)};
  EXPECT_EQ(deadline_after(start, 0), start);
  EXPECT_EQ(deadline_after(start, 2'500'000'000), start + std::chrono::milliseconds(2500));
  EXPECT_EQ(deadline_after(start, ~std::uint64_t(0)), MonotonicTime::max());
}

// A clock that moves on by `tick` at every reading.
MonotonicClock ticking(std::chrono::nanoseconds tick) {
  auto now = std::make_shared<MonotonicTime>(std::chrono::seconds(1));
  return [now, tick] { return *now += tick; };
}

struct WalkObjective {
  // x(k+1) = x(k) + u(k) over three steps, asked to reach x >= 100 at the end: every step of the
  // ascent gains.
  explicit WalkObjective(Formula spec = parsed("always[3, 3] (x >= 100)"))
      : model({{{1}}, {{1}}, {0}, {"x"}, 1, 3}, false), formula(std::move(spec)) {}
  SmoothObjective objective() const { return {model, *formula, state, {}}; }
  CountingModel model;
  Formula formula;
  Values state{0};
};

TEST(AnytimePlanner, NoBudgetRunsOneStep) {
  const WalkObjective walk;
  const Bounds open = unbounded_box(3);
  const Values start{0.5, 0, 0};
  const AnytimePlan plan = plan_anytime(walk.objective(), start, open, 0).value();
  EXPECT_EQ(plan.steps, 1u);
  EXPECT_EQ(plan.chunks, 1u);
  const AscentPoint one = projected_gradient_ascent(walk.objective(), start, open, 1).value();
  EXPECT_EQ(plan.plan, one.point);
  EXPECT_EQ(plan.value, one.value);
  EXPECT_GT(plan.value, -100);
}

TEST(AnytimePlanner, ChunksShrinkToMeetTheDeadline) {
  // A millisecond per clock reading and ten of budget: after the first step nine chunks fit;
  // the last has room for only seven steps.
  const WalkObjective walk;
  const AnytimePlan plan = plan_anytime(walk.objective(), Values(3, 0.0), unbounded_box(3),
                                        10'000'000, ticking(std::chrono::milliseconds(1)))
                               .value();
  EXPECT_EQ(plan.chunks, 10u);
  EXPECT_EQ(plan.steps, 1u + 8 * 8 + 7);
}

TEST(AnytimePlanner, StopsWhenProgressStalls) {
  const MonotonicClock frozen = [] { return MonotonicTime{std::chrono::seconds(5)}; };
  const WalkObjective walk;
  // Every input reaches its bound at the first step; the next chunk gains nothing.
  const AnytimePlan clamped =
      plan_anytime(walk.objective(), Values(3, 0.5), box(3, 1), 1'000'000'000, frozen).value();
  EXPECT_EQ(clamped.chunks, 2u);
  EXPECT_EQ(clamped.plan, Values(3, 1.0));
  EXPECT_DOUBLE_EQ(clamped.value, 3 - 100);
  // Values that cannot be compared (NaN) count as no progress, not as a reason to go on until
  // the deadline.
  const WalkObjective nan_spec(
      temporal(FormulaKind::Always, iv(3, 3), pred(var("x"), Comparison::GreaterEqual, num(kNaN))));
  const AnytimePlan nan = plan_anytime(nan_spec.objective(), Values(3, 0.0), box(3, 1),
                                       1'000'000'000, ticking(std::chrono::microseconds(1)))
                              .value();
  EXPECT_EQ(nan.chunks, 2u);
}

TEST(AnytimePlanner, ObjectiveErrorsEndThePlan) {
  const WalkObjective walk(parsed("P>=0.5 (x >= 1)"));
  const auto plan = plan_anytime(walk.objective(), Values(3, 0.0), box(3, 1), 0);
  ASSERT_FALSE(plan.has_value());
  const auto direct = smooth_objective(walk.objective(), Values(3, 0.0));
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(plan.error().message(), direct.error().message());
}

TEST(Controller, RotatesTheWarmStartByTheInputWidth) {
  const Values plan{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(rotate_warm_start(plan, 2), (Values{3, 4, 5, 6, 1, 2}));
  EXPECT_EQ(rotate_warm_start(plan, 6), plan);
}

Controller make_controller(SharedModel model, const char* spec, std::uint64_t width,
                           std::optional<Bounds> bounds = std::nullopt) {
  return Controller::make(std::move(model), parsed(spec), width, 0, std::move(bounds), {}).value();
}

SharedModel shared(LinearModel model, bool affine) {
  return std::make_shared<const CountingModel>(std::move(model), affine);
}

TEST(Controller, RefusesInputWidthsAndStatesThatDoNotFit) {
  const struct {
    std::uint64_t width;
    Values state;
    std::string message;
  } cases[] = {
      {0, {0, 0}, "invalid controller configuration: input width 0 must be in 1..=4"},
      {5, {0, 0}, "invalid controller configuration: input width 5 must be in 1..=4"},
      {1,
       {0},
       check_state_length(*shared(double_integrator(4), true), Values{0}).error().message()},
      {1,
       {0, 0, 0},
       check_state_length(*shared(double_integrator(4), true), Values{0, 0, 0}).error().message()},
  };
  for (const auto& c : cases) {
    Controller refusing = make_controller(shared(double_integrator(4), false), "x <= 1", c.width);
    const auto result = refusing.control(c.state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(Values(refusing.warm_start().begin(), refusing.warm_start().end()), Values(4, 0.0));
  }
  const auto refused = Controller::make(shared(double_integrator(4), true), parsed("x <= 1"), 1, 0,
                                        std::nullopt, {0, SoftKind::LogSumExp});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "invalid smooth robustness configuration: temperature must be finite and positive, "
            "got 0");
}

TEST(Controller, ConvexPlansDependOnTheStateAlone) {
  Controller controller = make_controller(shared(double_integrator(4), true),
                                          "always[1, 4] (x <= 1 and x >= -1)", 4, box(4, 0.5));
  const Values first = controller.control(Values{0.5, 0.5}).value();
  const Values warm(controller.warm_start().begin(), controller.warm_start().end());
  EXPECT_EQ(warm, first);  // the whole plan, rotated all the way round
  EXPECT_EQ(controller.control(Values{0.5, 0.5}).value(), first);
  for (double u : first) EXPECT_LE(std::fabs(u), 0.5);
}

TEST(Controller, AnytimePlansStartFromTheWarmStart) {
  // Without an affine form the anytime planner answers; with no budget it makes one step from
  // the warm start, which begins as zeros clamped into the box.
  const auto model = shared(double_integrator(4), false);
  const Bounds positive = validate_bounds(Values(4, 0.25), Values(4, 10)).value();
  Controller controller = make_controller(model, "always[4, 4] (x >= 3)", 1, positive);
  const Values state{0, 0};
  const Formula spec = parsed("always[4, 4] (x >= 3)");
  const SmoothObjective objective{*model, *spec, state, {}};
  const Values expected =
      projected_gradient_ascent(objective, Values(4, 0.0), positive, 1).value().point;
  EXPECT_EQ(controller.control(state).value(), Values{expected[0]});
  const Values warm(controller.warm_start().begin(), controller.warm_start().end());
  EXPECT_EQ(warm, rotate_warm_start(expected, 1));
  const Values again = controller.control(state).value();
  EXPECT_EQ(again,
            Values{projected_gradient_ascent(objective, warm, positive, 1).value().point[0]});
  EXPECT_NE(again, Values{expected[0]});
}

}  // namespace
}  // namespace tolvar
