#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "synthesis/model/bounds.hpp"
#include "synthesis/model/linear_model.hpp"

namespace tolvar {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<double>;

// x(k+1) = A x(k) + B u(k) with A = [[1, 1], [0, 1]] and B = [[0], [1]]: a double integrator.
LinearModel integrator(std::uint64_t horizon = 3) {
  return {{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"p", "v"}, 0.5, horizon};
}

std::string refusal(LinearModel model) {
  auto made = make_linear_model(std::move(model));
  return made ? "" : made.error().message();
}

TEST(LinearModel, ChecksInOrder) {
  const std::string prefix = "invalid synthesis configuration: ";
  auto with = [](auto change) {
    LinearModel m = integrator();
    change(m);
    return m;
  };
  const struct {
    LinearModel model;
    std::string message;
  } cases[] = {
      // The state is checked first, even when everything else is wrong too.
      {{{{1}}, {}, {}, {}, 0, 0}, "the initial state must have at least one component"},
      {with([](LinearModel& m) {
         m.a = {{1, 0}, {0}};
       }),
       "A must be 2x2 to match the 2-component state, but row 1 has 1 entries"},
      // A wrong row 0 is reported in the summary, even when a later row differs from it.
      {with([](LinearModel& m) {
         m.a = {{1}, {0, 1}};
       }),
       "A must be 2x2 to match the 2-component state, but it is 2x1"},
      {with([](LinearModel& m) { m.a = {}; }),
       "A must be 2x2 to match the 2-component state, but it is 0x0"},
      {with([](LinearModel& m) {
         m.a = {{1, 0, 0}};
       }),
       "A must be 2x2 to match the 2-component state, but it is 1x3"},
      {with([](LinearModel& m) {
         m.b = {{0}, {1, 2}};
       }),
       "B must have 2 rows, one per state, each the same width, but row 1 has 2 entries and row 0 "
       "has 1"},
      {with([](LinearModel& m) { m.b = {{0}}; }),
       "B must have 2 rows, one per state, each the same width, but it has 1 rows"},
      {with([](LinearModel& m) { m.variables = {"p"}; }),
       "there must be one variable name per state component: 2 expected, 1 given"},
      {with([](LinearModel& m) { m.dt = -0.0; }), "dt must be finite and positive"},
      {with([](LinearModel& m) { m.dt = kInf; }), "dt must be finite and positive"},
      {with([](LinearModel& m) { m.dt = kNaN; }), "dt must be finite and positive"},
      {with([](LinearModel& m) {
         m.dt = 0;
         m.horizon = 0;
       }),
       "dt must be finite and positive"},
      {with([](LinearModel& m) { m.horizon = 0; }), "horizon must be positive"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.model), prefix + c.message);
  // The smallest positive dt, repeated names and a B without columns are accepted.
  EXPECT_EQ(refusal(with([](LinearModel& m) { m.dt = 5e-324; })), "");
  EXPECT_EQ(refusal(with([](LinearModel& m) { m.variables = {"p", "p"}; })), "");
  EXPECT_EQ(refusal({{{1}}, {{}}, {0}, {"x"}, 0.1, 5}), "");
}

TEST(LinearModel, Operations) {
  const SharedModel model = make_linear_model(integrator()).value();
  EXPECT_EQ(model->decision_dimension(), 3u);
  EXPECT_EQ(Values(model->initial_state().begin(), model->initial_state().end()), (Values{0, 0}));
  const std::optional<LinearModel> form = model->affine_form();
  ASSERT_TRUE(form.has_value());
  EXPECT_EQ(form->a, integrator().a);
  EXPECT_EQ(form->variables, integrator().variables);
  EXPECT_EQ(form->horizon, 3u);
  // No input sequence is horizon x m long when that product passes 2^64.
  LinearModel huge = integrator(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(linear_decision_dimension(huge), std::numeric_limits<std::size_t>::max());
  huge.b = {{0, 0}, {1, 1}};
  EXPECT_EQ(linear_decision_dimension(huge), std::numeric_limits<std::size_t>::max());
}

TEST(LinearModel, Rollout) {
  const LinearModel m = integrator();
  const Trace trace = linear_rollout(m, m.x0, Values{1, 0, -1}).value();
  EXPECT_EQ(trace.times, (Values{0, 0.5, 1, 1.5}));
  EXPECT_EQ(*trace.lookup("p"), (Values{0, 0, 1, 2}));
  EXPECT_EQ(*trace.lookup("v"), (Values{0, 1, 1, 0}));

  // Times are running sums of dt, not multiples of it.
  const LinearModel tenths{{{1}}, {{1}}, {0}, {"x"}, 0.1, 10};
  EXPECT_EQ(linear_rollout(tenths, tenths.x0, Values(10, 0.0)).value().times.back(),
            0.9999999999999999);

  // Without inputs the system runs free, and only an empty input sequence fits.
  const LinearModel free{{{2}}, {{}}, {1}, {"x"}, 1, 3};
  EXPECT_EQ(*linear_rollout(free, free.x0, Values{}).value().lookup("x"), (Values{1, 2, 4, 8}));

  // A repeated name keeps the later state's signal.
  LinearModel twice = integrator(1);
  twice.variables = {"s", "s"};
  EXPECT_EQ(*linear_rollout(twice, Values{5, 7}, Values{1}).value().lookup("s"), (Values{7, 8}));

  // A short state: its missing components add nothing, and have no signal.
  const Trace short_state = linear_rollout(m, Values{2}, Values{1, 1, 1}).value();
  EXPECT_EQ(*short_state.lookup("p"), (Values{2, 2, 3, 5}));
  EXPECT_FALSE(short_state.contains("v"));
  // A long one: its extra components take no part.
  const Trace long_state = linear_rollout(m, Values{0, 1, 9}, Values{0, 0, 0}).value();
  EXPECT_EQ(*long_state.lookup("p"), (Values{0, 1, 2, 3}));
  EXPECT_EQ(long_state.signals.size(), 2u);
}

// The encodings read a state by name where the rollout gives it a column: both must pick the
// same state, or a plan is made for one signal and judged on another.
TEST(LinearModel, NamesResolveToTheStateTheRolloutKeeps) {
  const struct {
    std::vector<std::string> names;
    const char* name;
    std::optional<std::size_t> state;
  } cases[] = {
      {{"x", "y", "z"}, "y", 1},
      {{"x", "x", "x"}, "x", 2},
      {{"x", "y", "x"}, "x", 2},
      {{"x", "y", "x"}, "y", 1},
      {{"x", "y", "z"}, "time", std::nullopt},
      {{"", "x", ""}, "", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_of_signal(c.names, c.name), c.state) << c.name;
    if (!c.state) continue;
    // Each state holds its own index, so the signal names the column it came from.
    const LinearModel model{
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{}, {}, {}}, {0, 1, 2}, c.names, 1, 1};
    const Trace trace = linear_rollout(model, model.x0, Values{}).value();
    EXPECT_EQ(*trace.lookup(c.name), Values(2, double(*c.state))) << c.name;
  }
}

TEST(LinearModel, RolloutFailures) {
  const LinearModel steps{{{1, 0}, {0, 1}}, {{1, 0}, {0, 1}}, {0, 0}, {"a", "b"}, 1, 3};
  const LinearModel free{{{1}}, {{}}, {1}, {"x"}, 1, 3};
  const LinearModel blowup{{{1e200}}, {{0}}, {1e200}, {"x"}, 1, 3};
  const LinearModel far{{{1}}, {{0}}, {0}, {"x"}, 1e308, 2};
  const LinearModel from_nan{{{1}}, {{0}}, {0}, {"x"}, 1, 1};
  const struct {
    const LinearModel& model;
    Values state, inputs;
    std::string message;
  } cases[] = {
      {steps,
       {0, 0},
       Values(5, 0.0),
       "the packed update slice has 5 values but the formula needs 6"},
      {free, {1}, {0}, "the packed update slice has 1 values but the formula needs 0"},
      {blowup, {1e200}, {0, 0, 0}, "a trace value was not finite: inf"},
      {far, {0}, {0, 0}, "a trace time was not finite: inf"},
      {from_nan, {kNaN}, {0}, "a trace value was not finite: NaN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linear_rollout(c.model, c.state, c.inputs).error().message(), c.message);
}

TEST(LinearModel, StateLength) {
  const SharedModel model = make_linear_model(integrator()).value();
  EXPECT_TRUE(check_state_length(*model, Values{1, 2}).has_value());
  EXPECT_EQ(check_state_length(*model, Values{1}).error().message(),
            "invalid synthesis configuration: the state has 1 components but the model has 2");
}

TEST(Bounds, Validation) {
  const std::string prefix = "invalid synthesis configuration: ";
  const struct {
    Values lower, upper;
    std::string message;
  } cases[] = {
      {{0, 1}, {1}, "lower and upper bounds must have the same length"},
      // Every coordinate is checked for NaN before any pair is compared.
      {{0, 2},
       {kNaN, 1},
       "bound at coordinate 0 is NaN (lower 0, upper NaN); use a finite value or an infinity"},
      {{0, kNaN},
       {1, 1e-7},
       "bound at coordinate 1 is NaN (lower NaN, upper 0.0000001); use a finite value or an "
       "infinity"},
      {{0, 2}, {1, 1}, "every lower bound must be at most its upper bound"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate_bounds(c.lower, c.upper).error().message(), prefix + c.message);
  EXPECT_TRUE(validate_bounds({kInf}, {kInf}).has_value());
  EXPECT_TRUE(validate_bounds({-kInf, 0}, {-kInf, kInf}).has_value());
  EXPECT_EQ(unbounded_box(0).dimension(), 0u);
  EXPECT_EQ(unbounded_box(3).lower, Values(3, -kInf));
}

TEST(Bounds, ClampAndRows) {
  const Bounds box = validate_bounds({0, 0}, {1, 1}).value();
  const struct {
    Values point, clamped;
  } cases[] = {
      {{kNaN, 5, 7}, {0, 1, 7}},  // coordinates past the box stay as they are
      {{0.5}, {0.5}},
      {{}, {}},
      {{-3, 0.25}, {0, 0.25}},
  };
  for (const auto& c : cases) {
    Values point = c.point;
    clamp_to_box(box, point);
    EXPECT_EQ(point, c.clamped);
  }
  Values unbounded_nan = {kNaN};
  clamp_to_box(unbounded_box(1), unbounded_nan);
  EXPECT_EQ(unbounded_nan[0], -kInf);

  const InequalityRows rows = bounds_to_rows(validate_bounds({-kInf, 0}, {1, kInf}).value());
  EXPECT_EQ(rows.g, (Matrix{{1, 0}, {0, -1}}));
  ASSERT_EQ(rows.h.size(), 2u);
  EXPECT_EQ(rows.h[0], 1);
  EXPECT_TRUE(rows.h[1] == 0 && std::signbit(rows.h[1]));  // the negated lower bound
  EXPECT_TRUE(bounds_to_rows(unbounded_box(4)).g.empty());
}

}  // namespace
}  // namespace tolvar
