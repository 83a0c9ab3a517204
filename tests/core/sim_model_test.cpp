/*
 * Tests for how simulation models are checked and run. make_sim_model must report only the first
 * fault, in a fixed order: settings, then names and counts, then an expression walk that goes
 * through init before advance, left operand before right, and a call's name and arity before its
 * arguments. simulate_model steps a valid model from an init state over horizon steps. Its traces
 * must match those of stochastic_system_from_model followed by simulate_system on a stream from
 * the same seed. Non-finite values, short steps and horizons too large to allocate each end the
 * run in a different way.
 */
#include "stochastic/sim_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "random/sample_rng.hpp"
#include "stochastic/simulate.hpp"
#include "stochastic/stochastic_system.hpp"

namespace tolvar {
namespace {

SimExpr op(SimExprKind kind, SimExpr a, SimExpr b) {
  return make_sim_arithmetic(kind, std::move(a), std::move(b)).value();
}
SimExpr call(std::string name, std::vector<SimExpr> args) {
  return make_sim_call(std::move(name), std::move(args)).value();
}
SimExpr c(double v) { return make_sim_const(v); }
SimExpr prev(std::uint64_t i) { return make_sim_prev(i); }
SimExpr plus_one(SimExpr e) { return op(SimExprKind::Add, std::move(e), c(1)); }

// A single standard normal source, enough for any model that reads Noise(0).
std::vector<NoiseModel> one_gaussian() { return {make_gaussian(0, 1).value()}; }

// One refused model and the message it must produce. The fields are passed to make_sim_model as
// they stand.
struct ModelCase {
  const char* what;
  std::vector<std::string> variables;
  double dt;
  std::uint64_t horizon;
  std::vector<SimExpr> init, advance;
  std::vector<NoiseModel> noise;
  const char* message;  // after "invalid sim model configuration: "
};

TEST(SimModelChecks, FirstFailureInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ModelCase cases[] = {
      {"dt 0", {"x"}, 0.0, 1, {c(0)}, {prev(0)}, {}, "dt must be finite and positive, got 0"},
      {"dt -0", {"x"}, -0.0, 1, {c(0)}, {prev(0)}, {}, "dt must be finite and positive, got -0"},
      {"dt NaN", {"x"}, nan, 1, {c(0)}, {prev(0)}, {}, "dt must be finite and positive, got NaN"},
      {"dt inf",
       {"x"},
       INFINITY,
       1,
       {c(0)},
       {prev(0)},
       {},
       "dt must be finite and positive, got inf"},
      {"horizon before variables", {}, 1, 0, {}, {}, {}, "horizon must be positive"},
      {"no variable", {}, 1, 1, {}, {}, {}, "at least one variable is required"},
      {"repeated name",
       {"x", "y", "x"},
       1,
       1,
       {},
       {},
       {},
       "variable names must be unique, but `x` is repeated"},
      {"first repeat named",
       {"a", "b", "a", "b"},
       1,
       1,
       {},
       {},
       {},
       "variable names must be unique, but `a` is repeated"},
      {"counts",
       {"x", "y"},
       1,
       1,
       {c(0)},
       {prev(0), prev(1)},
       {},
       "init and advance each need one expression per variable, got 1 and 2 for 2 variables"},
      {"init reads Prev",
       {"x"},
       1,
       1,
       {prev(0)},
       {prev(0)},
       {},
       "an init expression cannot read Prev; the initial state has no previous step"},
      {"Prev range",
       {"x", "y"},
       1,
       1,
       {c(0), c(0)},
       {prev(0), prev(2)},
       {},
       "Prev(2) is out of range for 2 variables"},
      {"Noise range",
       {"x"},
       1,
       1,
       {make_sim_noise(0)},
       {prev(0)},
       {},
       "Noise(0) is out of range for 0 noise sources"},
      {"arity",
       {"x"},
       1,
       1,
       {c(0)},
       {call("pow", {prev(0)})},
       {},
       "`pow` takes 2 argument(s), got 1"},
      {"unknown", {"x"}, 1, 1, {c(0)}, {call("log2", {prev(0)})}, {}, "unknown function `log2`"},
      {"case matters", {"x"}, 1, 1, {c(0)}, {call("Sin", {prev(0)})}, {}, "unknown function `Sin`"},
      {"left operand first",
       {"x"},
       1,
       1,
       {c(0)},
       {op(SimExprKind::Div, prev(5), call("nope", {c(1)}))},
       {},
       "Prev(5) is out of range for 1 variables"},
      {"call checked before its arguments",
       {"x"},
       1,
       1,
       {c(0)},
       {call("nope", {prev(5)})},
       {},
       "unknown function `nope`"},
      {"init before advance",
       {"x"},
       1,
       1,
       {make_sim_noise(3)},
       {prev(4)},
       one_gaussian(),
       "Noise(3) is out of range for 1 noise sources"},
  };
  // The table fixes the order of the checks: dt, then horizon (even with no variables), then at
  // least one variable, then unique names (the first repeat is named), then the init and advance
  // counts, then Prev in init, then the walk over each expression. Function names are
  // case-sensitive, and -0 is refused and printed as "-0".
  for (const ModelCase& test : cases) {
    const auto model =
        make_sim_model(test.variables, test.dt, test.horizon, test.init, test.advance, test.noise);
    ASSERT_FALSE(model) << test.what;
    EXPECT_EQ(model.error().message(),
              std::string("invalid sim model configuration: ") + test.message)
        << test.what;
  }
}

// Checking visits a shared subtree once, and still reports the first fault of the full walk.
TEST(SimModelChecks, SharedSubtreesAreCheckedOnce) {
  // Twenty-five doublings give 2^25 Prev(0) occurrences over only 26 distinct nodes. The walk must
  // visit each distinct node once to finish. The bad Prev(1) sits right of the shared part inside
  // Sub, so it is the first fault in left-to-right order.
  SimExpr shared = prev(0);
  for (int i = 0; i < 25; ++i) shared = op(SimExprKind::Add, shared, shared);
  const SimExpr faulty = op(SimExprKind::Mul, shared, op(SimExprKind::Sub, shared, prev(1)));
  const auto model = make_sim_model({"x"}, 1, 1, {c(0)}, {faulty}, {});
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message(),
            "invalid sim model configuration: Prev(1) is out of range for 1 variables");
}

TEST(SimModelChecks, Accepted) {
  // Names differing only in case and an empty name are accepted. So is the smallest positive
  // subnormal dt, as well as an init that reads Noise and nested calls in advance.
  const auto model = make_sim_model({"x", "X", ""}, 5e-324, 10, {c(0), make_sim_noise(0), c(1)},
                                    {op(SimExprKind::Add, prev(0), make_sim_noise(0)),
                                     call("max", {prev(2), call("pow", {prev(1), c(2)})}), prev(0)},
                                    one_gaussian());
  ASSERT_TRUE(model) << model.error().message();
  EXPECT_EQ(model->variables.size(), 3u);
}

// A one-variable model named x, unwrapped with value() so that a refused model throws.
SimModel model_of(SimExpr init, SimExpr advance, double dt, std::uint64_t horizon,
                  std::vector<NoiseModel> noise = {}) {
  return make_sim_model({"x"}, dt, horizon, {std::move(init)}, {std::move(advance)},
                        std::move(noise))
      .value();
}

TEST(Simulate, StepsAndTimes) {
  const struct {
    const char* what;
    SimModel model;
    std::vector<double> times, x;
  } cases[] = {
      {"counting", model_of(c(0), plus_one(prev(0)), 0.5, 3), {0, 0.5, 1, 1.5}, {0, 1, 2, 3}},
      {"advance reads the previous time",
       model_of(c(7), make_sim_time(), 1, 3),
       {0, 1, 2, 3},
       {7, 0, 1, 2}},
      {"horizon 1", model_of(c(2), prev(0), 4, 1), {0, 4}, {2, 2}},
      {"times by repeated addition",
       model_of(c(0), prev(0), 0.1, 3),
       {0, 0.1, 0.2, 0.30000000000000004},
       {0, 0, 0, 0}},
  };
  // There are horizon + 1 time points starting at 0. Advance at step k sees the time of step k -
  // 1, so x repeats the previous time. The third time is 0.30000000000000004, not 0.3, and the
  // times are compared exactly.
  for (const auto& test : cases) {
    const auto trace = simulate_model(test.model, 42);
    ASSERT_TRUE(trace) << test.what;
    EXPECT_EQ(trace->times, test.times) << test.what;
    EXPECT_EQ(*trace->lookup("x"), test.x) << test.what;
  }
}

TEST(Simulate, NonFiniteValuesAndTimesFailTheWholeRun) {
  const SimExpr twice = op(SimExprKind::Mul, prev(0), c(2));
  // Doubling 1e300 passes the largest double after about 28 steps, inside the horizon of 30, so
  // the run fails instead of returning a partial trace.
  const auto overflow = simulate_model(model_of(c(1e300), twice, 1, 30), 42);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "a trace value was not finite: inf");
  // The second step's time is 2 × 1e308, which is inf.
  const auto late = simulate_model(model_of(c(0), prev(0), 1e308, 2), 42);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "a trace time was not finite: inf");
}

TEST(Simulate, SeededAndEqualThroughTheSystem) {
  const SimModel noisy =
      model_of(c(0), op(SimExprKind::Add, prev(0), make_sim_noise(0)), 0.1, 20, one_gaussian());
  const StochasticSystem system = stochastic_system_from_model(noisy).value();
  // The same seed gives the same run twice. The same seed fed through the system path gives
  // identical times and signals, including for seeds 0 and all-ones.
  for (std::uint64_t seed : {0ull, 42ull, 43ull, ~0ull}) {
    const Trace a = simulate_model(noisy, seed).value();
    EXPECT_EQ(simulate_model(noisy, seed).value().signals, a.signals);
    SampleRng rng = rng_from_seed(seed);
    SampleRngSource source(rng);
    const Trace b = simulate_system(system, source).value();
    EXPECT_EQ(b.times, a.times);
    EXPECT_EQ(b.signals, a.signals);
  }
  EXPECT_NE(simulate_model(noisy, 42).value().signals, simulate_model(noisy, 43).value().signals);
  // This model has a noise source but never reads it, so different seeds still give equal signals.
  const SimModel quiet = model_of(c(1), plus_one(prev(0)), 1, 5, one_gaussian());
  EXPECT_EQ(simulate_model(quiet, 1).value().signals, simulate_model(quiet, 2).value().signals);
}

TEST(Simulate, SystemStateLengths) {
  // The system starts with `initial` values and sets `stepped` values on each step. With dt 1 and
  // horizon 2 the trace has 3 time points.
  auto system_with = [](std::size_t initial, std::size_t stepped) {
    return make_stochastic_system(
               {"x", "y"},
               [initial](RandomSource&, std::vector<double>& s) { s.assign(initial, 1.0); },
               [stepped](std::span<const double>, double, RandomSource&, std::vector<double>& s) {
                 s.assign(stepped, 2.0);
               },
               1, 2)
        .value();
  };
  SampleRng rng = rng_from_seed(1);
  SampleRngSource source(rng);
  // An initial state of the wrong length is refused at once. A short step leaves y with too few
  // samples for the trace.
  const auto wrong_start = simulate_system(system_with(3, 2), source);
  ASSERT_FALSE(wrong_start);
  EXPECT_EQ(wrong_start.error().message(),
            "invalid stochastic system configuration: the system emitted 3 values but has 2 "
            "variables");
  const auto short_step = simulate_system(system_with(2, 1), source);
  ASSERT_FALSE(short_step);
  EXPECT_EQ(short_step.error().message(),
            "signal `y` has 1 samples but the trace has 3 time points");
  // Extra values from a step are accepted and dropped: y takes 1 from the start and then 2 on each
  // step.
  const auto long_step = simulate_system(system_with(2, 5), source);
  ASSERT_TRUE(long_step);
  EXPECT_EQ(*long_step->lookup("y"), (std::vector<double>{1, 2, 2}));
}

TEST(Simulate, HorizonsBeyondMemoryFailAsAllocations) {
  // These horizons cannot be held in memory, and the run is expected to throw bad_alloc instead of
  // returning an error.
  for (std::uint64_t horizon : {~0ull, ~0ull >> 4, 1ull << 40}) {
    const SimModel model = model_of(c(0), prev(0), 1, horizon);
    EXPECT_THROW((void)simulate_model(model, 1), std::bad_alloc) << horizon;
  }
}

TEST(StochasticSystemChecks, SettingsInOrder) {
  // Only the settings are under test, so the init and step callables do nothing. An empty string
  // means the system was accepted.
  auto made = [](std::vector<std::string> names, double dt, std::uint64_t horizon) {
    const auto system = make_stochastic_system(
        std::move(names), [](RandomSource&, std::vector<double>&) {},
        [](std::span<const double>, double, RandomSource&, std::vector<double>&) {}, dt, horizon);
    return system ? std::string() : system.error().message();
  };
  const std::string prefix = "invalid stochastic system configuration: ";
  // The order matches that of the sim model: dt, then horizon, then at least one variable, then
  // unique names.
  EXPECT_EQ(made({}, -1, 0), prefix + "dt must be finite and positive, got -1");
  EXPECT_EQ(made({}, 1, 0), prefix + "horizon must be positive");
  EXPECT_EQ(made({}, 1, 1), prefix + "at least one variable is required");
  EXPECT_EQ(made({"v", "v"}, 1, 1), prefix + "variable names must be unique, but `v` is repeated");
  EXPECT_EQ(made({"v"}, 0.25, 1), "");
}

}  // namespace
}  // namespace tolvar
