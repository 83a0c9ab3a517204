#include <gtest/gtest.h>

#include <vector>

#include "formula/parser.hpp"
#include "synthesis/driver/synthesize.hpp"
#include "synthesis_fixtures.hpp"

namespace tolvar {
namespace {

using namespace testing;
using Values = std::vector<double>;

TEST(SynthesisDriver, AutoChoosesTheBackend) {
  const CountingModel affine(double_integrator(4), true), opaque(double_integrator(4), false);
  const Formula bounded = parse_formula("always[0, 4] (x < 3)").value();
  const Formula nonlinear = parse_formula("always[0, 4] (x * v < 3)").value();
  const Bounds half_open = validate_bounds({-1, -1, -1, -1}, {1, 1, 1, kInf}).value();
  EXPECT_EQ(choose_backend(affine, *bounded, box(4, 1)), Backend::Milp);
  EXPECT_EQ(choose_backend(affine, *bounded, unbounded_box(4)), Backend::Gradient);
  EXPECT_EQ(choose_backend(affine, *bounded, half_open), Backend::Gradient);
  EXPECT_EQ(choose_backend(opaque, *bounded, box(4, 1)), Backend::Gradient);
  EXPECT_EQ(choose_backend(affine, *nonlinear, box(4, 1)), Backend::Gradient);
  // Without inputs the empty box has no infinite bound.
  EXPECT_EQ(choose_backend(affine, *bounded, unbounded_box(0)), Backend::Milp);

  const SynthesisOutcome chosen = run_synthesis({affine, *bounded, box(4, 1)}).value();
  EXPECT_EQ(chosen.backend, Backend::Milp);
  EXPECT_EQ(run_synthesis({affine, *bounded}).value().backend, Backend::Gradient);
  const auto refused = run_synthesis({opaque, *bounded, box(4, 1), {}, Backend::Milp});
  EXPECT_EQ(refused.error().message(),
            "unsupported: the MILP backend needs an affine model; use Gradient or CmaEs");
}

TEST(SynthesisDriver, GradientTrialsAndTheStepFloor) {
  // Without inputs no trial improves: forty halvings from step 1 end the search, each trial one
  // rollout (a gradient of no coordinates), after the start's one and before the final one.
  LinearModel free = double_integrator(3);
  free.b = {{}, {}};
  const CountingModel model(free, true);
  const Formula spec = parse_formula("x >= 0").value();
  const SynthesisOutcome outcome =
      run_synthesis({model, *spec, {}, {}, Backend::Gradient, 1000}).value();
  EXPECT_TRUE(outcome.input.empty());
  EXPECT_EQ(outcome.robustness, 0);
  EXPECT_TRUE(outcome.holds);
  EXPECT_EQ(model.rollouts, 1 + 40 + 1);
  model.rollouts = 0;
  ASSERT_TRUE(run_synthesis({model, *spec, {}, {}, Backend::Gradient, 7}));
  EXPECT_EQ(model.rollouts, 1 + 7 + 1);
  // max_iters 0 means 200 trials: with 40 halvings the floor ends it first either way.
  model.rollouts = 0;
  ASSERT_TRUE(run_synthesis({model, *spec, {}, {}, Backend::Gradient, 0}));
  EXPECT_EQ(model.rollouts, 1 + 40 + 1);
}

TEST(SynthesisDriver, EveryBackendReachesAndAvoids) {
  // Reach x >= 2 at step 3 or 4 with v <= 1.5 throughout and |a| <= 1; the best robustness is
  // 0.625. The program is small, so the exact search ends far inside its deadline.
  const CountingModel model(double_integrator(4), true);
  const Formula spec =
      parse_formula("eventually[3, 4] (x >= 2) and always[0, 4] (v <= 1.5)").value();
  for (Backend backend : {Backend::Gradient, Backend::CmaEs, Backend::Milp}) {
    const SynthesisOutcome outcome = run_synthesis({model, *spec, box(4, 1), {}, backend}).value();
    EXPECT_EQ(outcome.backend, backend);
    EXPECT_GE(outcome.robustness, 0) << int(backend);
    EXPECT_LE(outcome.robustness, 0.625 + 1e-9) << int(backend);
    EXPECT_TRUE(outcome.holds);
    EXPECT_EQ(outcome.input.size(), 4u);
  }
}

TEST(SynthesisDriver, Refusals) {
  const CountingModel model(double_integrator(2), true);
  const Formula spec = parse_formula("x > 0").value();
  const auto cold =
      run_synthesis({model, *spec, {}, SmoothSettings{0, SoftKind::ArithmeticGeometricMean}});
  EXPECT_EQ(cold.error().message(),
            "invalid smooth robustness configuration: temperature must be finite and positive, "
            "got 0");
  const Formula p = parse_formula("P>=0.5 (x > 0)").value();
  for (Backend backend : {Backend::Gradient, Backend::CmaEs})
    EXPECT_EQ(run_synthesis({model, *p, {}, {}, backend}).error().kind(),
              ErrorKind::ProbabilisticOperator);
}

}  // namespace
}  // namespace tolvar
