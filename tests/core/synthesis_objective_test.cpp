/*
 * Tests the smooth objective, which scores an input sequence by the smooth robustness of the
 * model's rollout under it, together with its finite-difference gradient. A one-state accumulator
 * model makes the exact gradient easy to rebuild: each input shifts every later state by the same
 * amount. The tests check three things. The objective value equals the smooth robustness of the
 * rollout. The central differences equal the reverse-pass state gradients summed through the
 * dynamics. Inputs with no controls, wrong lengths and probabilistic or until formulas behave as
 * expected.
 */
#include <gtest/gtest.h>

#include <vector>

#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/objective.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using K = FormulaKind;
using Values = std::vector<double>;

// x(k+1) = x(k) + u(k): the input of step j moves every later state alike.
SharedModel accumulator(std::uint64_t horizon) {
  return make_linear_model({{{1}}, {{1}}, {0.5}, {"x"}, 1, horizon}).value();
}

TEST(SmoothObjective, ValueIsTheSmoothRobustnessOfTheRollout) {
  const SharedModel model = accumulator(3);
  const Formula spec = temporal(K::Eventually, iv(0, 2), gt("x", 1));
  const Values u = {0.25, -0.5, 1};
  // The settings {4} give temperature 4, and the expected value uses LogSumExp at 4, so this
  // equality holds only if those settings select LogSumExp.
  const SmoothObjective objective{*model, *spec, model->initial_state(), {4}};
  const Trace trace = model->rollout(model->initial_state(), u).value();
  EXPECT_EQ(smooth_objective(objective, u),
            smooth_robustness_value(*spec, trace, SoftKind::LogSumExp, 4).value());
}

// The central differences agree with the exact gradient carried through the dynamics:
// d rho / d u_j is the sum of d rho / d x_k over the states k > j.
TEST(SmoothObjective, FiniteDifferencesAgreeWithTheReversePass) {
  const SharedModel model = accumulator(5);
  const Formula spec = binary(K::And, temporal(K::Always, iv(0, 3), gt("x", 0)),
                              temporal(K::Eventually, iv(2, 5), gt("x", 2)));
  const Values u = {0.3, -0.2, 0.9, 0.1, -0.4};
  for (SoftKind kind : {SoftKind::LogSumExp, SoftKind::ArithmeticGeometricMean}) {
    const SmoothObjective objective{*model, *spec, model->initial_state(), {2, kind}};
    const ValueAndGradient got = finite_difference_gradient(objective, u).value();
    EXPECT_EQ(got.value, smooth_objective(objective, u).value());
    ASSERT_EQ(got.gradient.size(), u.size());
    // Only LogSumExp is compared with the reverse pass; for the mean kind the loop checks only
    // that the value matches and the gradient has one entry per input.
    if (kind != SoftKind::LogSumExp) continue;
    const Trace trace = model->rollout(model->initial_state(), u).value();
    // dx holds d rho / d x at each trace sample, and sample 0 is the initial state, so input j
    // first reaches sample j + 1; with five inputs, u_0 sums dx[1] to dx[5].
    const Values dx = smooth_value_and_gradient(*spec, trace, {2}).value().gradients.at("x");
    for (std::size_t j = 0; j < u.size(); ++j) {
      double expected = 0;
      for (std::size_t k = j + 1; k < dx.size(); ++k) expected += dx[k];
      EXPECT_NEAR(got.gradient[j], expected, 1e-6) << j;
    }
  }
}

TEST(SmoothObjective, EdgesAndErrors) {
  // An empty input matrix leaves no inputs, so the gradient is empty and the value, 2, is the
  // robustness of x > 0 on the uncontrolled start.
  const SharedModel free = make_linear_model({{{1}}, {{}}, {2}, {"x"}, 1, 2}).value();
  const Formula spec = gt("x", 0);
  const ValueAndGradient none =
      finite_difference_gradient({*free, *spec, free->initial_state(), {}}, Values{}).value();
  EXPECT_EQ(none.value, 2);
  EXPECT_TRUE(none.gradient.empty());

  const SharedModel model = accumulator(2);
  const SmoothObjective objective{*model, *spec, model->initial_state(), {}};
  // Horizon 2 takes one input per step, so a single value is refused.
  EXPECT_EQ(finite_difference_gradient(objective, Values{1}).error().message(),
            "the packed update slice has 1 values but the formula needs 2");
  // A probabilistic formula is refused by kind, not by message.
  const Formula p = make_probabilistic(ProbabilityComparison::Less, 0.5, spec).value();
  EXPECT_EQ(finite_difference_gradient({*model, *p, model->initial_state(), {}}, Values{0, 0})
                .error()
                .kind(),
            ErrorKind::ProbabilisticOperator);
  // Until and since, which the reverse pass refuses, have a finite-difference gradient.
  const Formula until = temporal2(K::Until, iv(0), gt("x", 0), gt("x", 1));
  EXPECT_TRUE(finite_difference_gradient({*model, *until, model->initial_state(), {}}, Values{1, 1})
                  .has_value());
}

}  // namespace
}  // namespace tolvar
