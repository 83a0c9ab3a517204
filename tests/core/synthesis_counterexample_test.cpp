/*
 * Checks the counterexample search against the ascent driver. Ascending a formula and descending
 * on its negation from the same start must reach exactly the same point, with values of opposite
 * sign. The search must also return a trace and robustness that match a fresh rollout of its input
 * and the discrete robustness of that trace. Both tests build small linear models with
 * make_linear_model and bound each input to [-1, 1].
 */
#include <gtest/gtest.h>

#include <vector>

#include "formula/parser.hpp"
#include "semantics/discrete/robustness.hpp"
#include "synthesis/counterexample/find_counterexample.hpp"
#include "synthesis/driver/gradient_ascent.hpp"

namespace tolvar {
namespace {

// Smooth negation is exact, so descending on not phi retraces ascending on phi step by step.
TEST(Counterexample, DescentMirrorsAscent) {
  const SharedModel model =
      make_linear_model({{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"x", "v"}, 1, 4}).value();
  const Bounds box = validate_bounds({-1, -1, -1, -1}, {1, 1, 1, 1}).value();
  // The three formulas cover eventually with always, a product of signals, and until. For each
  // one, fifty steps must move the point away from the start, so the equality cannot hold just
  // because neither run moved.
  for (const char* text : {"eventually[3, 4] (x >= 2) and always (v <= 1.5)", "always (x * v < 1)",
                           "(v < 1) until[0, 3] (x > 1)"}) {
    const Formula phi = parse_formula(text).value();
    const Formula not_phi = make_unary(FormulaKind::Not, phi).value();
    const std::vector<double> start(4, 0.25);
    const SmoothObjective up{*model, *phi, model->initial_state(), {}};
    const SmoothObjective down{*model, *not_phi, model->initial_state(), {}};
    const AscentPoint up_point = projected_gradient_ascent(up, start, box, 50).value();
    const AscentPoint down_point = projected_gradient_descent(down, start, box, 50).value();
    EXPECT_NE(up_point.point, start) << text;
    EXPECT_EQ(up_point.point, down_point.point) << text;
    EXPECT_EQ(up_point.value, -down_point.value) << text;
  }
}

TEST(Counterexample, WitnessIsTheBestPointWithItsRollout) {
  const SharedModel model = make_linear_model({{{1}}, {{1}}, {0}, {"x"}, 1, 4}).value();
  const Bounds box = validate_bounds({-1, -1, -1, -1}, {1, 1, 1, 1}).value();
  const Formula spec = parse_formula("always (x <= 2.5)").value();
  // A single integrator starting at x = 0 with four inputs of at most 1 can reach x = 4 > 2.5, so
  // a violating input with negative robustness exists.
  const Falsification found = find_counterexample(*model, *spec, box, 200, {}).value();
  EXPECT_LT(found.robustness, 0);
  EXPECT_EQ(found.robustness, discrete_robustness(*spec, found.trace).value());
  // Rolling out the returned input again must give the stored signals exactly, so the witness
  // trace is the rollout of that input.
  const Trace rolled = model->rollout(model->initial_state(), found.input).value();
  EXPECT_EQ(rolled.signals, found.trace.signals);
}

}  // namespace
}  // namespace tolvar
