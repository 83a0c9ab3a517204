/*
 * These tests cover GPU adaptive splitting from the formula and model down to the device.
 * plan_gpu_splitting and the bound helpers are checked on their own, with no device, through fixed
 * tables of inputs and the exact error text each input gives. The host-side schedule, which
 * chooses each level, assigns survivors and loops over rounds, is driven by fake ResamplePass
 * lambdas that return chosen scores. Only the GpuSplitting tests run kernels; they skip when no
 * device is available and compare against a grid integration and against the processor splitter.
 */
#include "gpu/gpu_splitting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "formula_fixtures.hpp"
#include "gpu/splitting_bounds.hpp"
#include "gpu/splitting_pipelines.hpp"
#include "gpu/splitting_plan.hpp"
#include "gpu/splitting_schedule.hpp"
#include "gpu_splitting_fixtures.hpp"
#include "gpu_test_support.hpp"
#include "stats/adaptive_splitting.hpp"
#include "stochastic/stochastic_system.hpp"

namespace tolvar::gpu {
namespace {

using testing::must_parse;

// RareEventConfig is filled in field order {particles, margin, seed}, but the margin comes last
// among the arguments so that most callers can leave it at 0.
RareEventConfig particles(std::uint64_t n, std::uint64_t seed = 42, double margin = 0) {
  return RareEventConfig{n, margin, seed};
}

// An empty string stands for success, so one table column can hold both passing and failing cases.
std::string plan_error(const char* formula, const SimModel& model, std::uint64_t n = 64) {
  const Result<SplittingPlan> plan = plan_gpu_splitting(*must_parse(formula), model, particles(n));
  return plan ? "" : plan.error().message();
}

// Each row clears the error of the row before it and exposes the next check. For example, 15
// particles fail on the particle count before the bootstrap sampler is looked at, and the
// bootstrap model with `z` fails on the sampler before the missing variable is reported.
TEST(SplittingPlan, ChecksInOrderBeforeAnyDevice) {
  const SimModel walk = gaussian_walk(1, 5);
  // Bootstrap noise has no GPU sampler; the two cases that use this model test where that check
  // falls in the order.
  SimModel bootstrap = walk;
  bootstrap.noise = {make_bootstrap({1.0, 2.0}).value()};
  const struct {
    const char* formula;
    const SimModel& model;
    std::uint64_t n;
    const char* message;
  } cases[] = {
      {"always[0, 5](x < 8)", walk, 64,
       "statistical checking needs a formula wrapped in the "
       "probabilistic operator `P`"},
      {"P >= 0.9 (eventually[0, 5](x > 0))", walk, 1,
       "could not transpile to a GPU shader: the GPU splitter needs an always-shaped inner "
       "formula; run check_rare_event on the CPU"},
      {"P >= 0.9 (always[2, 5](x < 8))", walk, 1,
       "could not transpile to a GPU shader: the GPU splitter needs an always window starting at "
       "0, got lower bound 2; run check_rare_event on the CPU"},
      {"P >= 0.9 (always[0, 5](eventually[0, 1](x > 0)))", walk, 1,
       "could not transpile to a GPU shader: the GPU splitter needs an atemporal inner "
       "predicate; run check_rare_event on the CPU"},
      {"P >= 0.9 (always[0, 5](x < 8))", bootstrap, 15,
       "invalid gpu splitting configuration: at least 16 particles are required, got 15"},
      {"P >= 0.9 (always[0, 5](z < 8))", bootstrap, 16,
       "GPU run failed: the bootstrap noise family has no GPU sampler; this runs on the CPU"},
      {"P >= 0.9 (always[0, 5](z < 8))", walk, 16,
       "no value available for variable `z`; add a signal named `z` to the trace, or include it "
       "in the streaming update"},
      {"P >= 0.9 (always[0, 5](x < 8))", walk, 16, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_error(c.formula, c.model, c.n), c.message);
}

// The window counts step 0 plus every step whose time stays within the upper bound, capped at
// horizon + 1. For example, upper 10 with dt 1 gives steps 0..10 = 11, while horizon 5 caps it at
// 6. An unbounded always takes horizon + 1, which saturates at the u64 maximum instead of
// wrapping. The last row has 1 / 1e-12 = 1e12 steps plus step 0, far below the cap.
TEST(SplittingPlan, WindowCountsTheStepsWithinTheBound) {
  const struct {
    std::optional<double> upper;
    double dt;
    std::uint64_t horizon, window;
  } cases[] = {
      {10, 1, 20, 11},
      {10, 1, 5, 6},
      {std::nullopt, 1, 20, 21},
      {0, 1, 20, 1},
      {0.3, 0.1, 20, 3},  // 0.1 + 0.1 + 0.1 is above 0.3
      {std::nullopt, 1, std::numeric_limits<std::uint64_t>::max(),
       std::numeric_limits<std::uint64_t>::max()},
      {1, 1e-12, std::numeric_limits<std::uint64_t>::max(), 1'000'000'000'001},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitting_window(c.upper, c.dt, c.horizon), c.window) << c.horizon;
}

// Each noise source gets a slot of 8 floats. A model with no noise still gets one zeroed slot, so
// the buffer is never empty.
TEST(SplittingPlan, SlotsFollowTheModelsNoiseSources) {
  SimModel quiet = gaussian_walk(1, 3);
  // The model is made noiseless by copying the previous value and dropping the noise list.
  quiet.advance = {make_sim_prev(0)};
  quiet.noise = {};
  const Result<SplittingPlan> plan =
      plan_gpu_splitting(*must_parse("P >= 0.5 (always (x < 1))"), quiet, particles(16));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->noise_params, std::vector<float>(8, 0.0f));
  SimModel two = gaussian_walk(1, 3);
  two.noise = {make_uniform(-1, 2).value(), make_gaussian(0.5, 2).value()};
  const Result<SplittingPlan> both = plan_gpu_splitting(*must_parse("P >= 0.5 (always (x < 1))"),
                                                        two, particles(16, 0x1'0000'0007ull, 0.25));
  ASSERT_TRUE(both);
  // Per slot, the first float is a family code (4 for uniform, 1 for gaussian in these rows),
  // followed by the family's two parameters at offsets 2 and 3.
  EXPECT_EQ(both->noise_params, (std::vector<float>{4, 0, -1, 2, 0, 0, 0, 0,  //
                                                    1, 0, 0.5f, 2, 0, 0, 0, 0}));
  // The seed 0x1'0000'0007 comes out as 7, so only its low 32 bits reach the plan. The window is 4
  // because horizon 3 plus step 0 makes four steps.
  EXPECT_EQ(both->seed, 7u);
  EXPECT_EQ(both->margin, 0.25f);
  EXPECT_EQ(both->window, 4u);
}

// With no draw loops the bound here works out to 10 + D + 3·W·(D+1). A width of u64 max saturates
// instead of overflowing.
TEST(SplittingPlan, LoopBoundCoversTheResampleKernel) {
  // W = 11, D = 2: the resample kernel scans, copies and continues 11 * 3 iterations each.
  EXPECT_EQ(splitting_loop_bound(11, 2, 0, 0), 10u + 2 + 3 * 33);
  // Gamma draws in the advance step run up to 256 attempts each, on the 10 steps after step 0.
  EXPECT_EQ(splitting_loop_bound(11, 2, 0, 512), 10u + 2 + 3 * 33 + 10 * 512);
  // A big init draw makes the roll kernel the longer one.
  EXPECT_EQ(splitting_loop_bound(2, 1, 100000, 0), 10u + 100000 + 4);
  EXPECT_EQ(splitting_loop_bound(std::numeric_limits<std::uint64_t>::max(), 2, 0, 0),
            std::numeric_limits<std::uint64_t>::max());

  SimModel gamma = gaussian_walk(1, 300);
  gamma.noise = {make_gamma(2, 1).value()};
  const Result<SplittingPlan> plan =
      plan_gpu_splitting(*must_parse("P >= 0.5 (always (x < 1))"), gamma, particles(16));
  ASSERT_TRUE(plan);
  // Horizon 300 gives a window of 301 over one variable, with no init draws and 256 attempts for
  // each gamma advance draw.
  EXPECT_EQ(plan->loop_iterations, splitting_loop_bound(301, 1, 0, 256));
}

// `width` walks x0, x1, ..., each with a noise source of its own.
SimModel wide_walk(std::size_t width) {
  std::vector<std::string> names;
  std::vector<SimExpr> init, advance;
  std::vector<NoiseModel> noise;
  // Each variable draws from its own gaussian slot, so the number of draws grows with the width,
  // and so does the private-memory need.
  for (std::size_t i = 0; i < width; ++i) {
    names.push_back(fmt::format("x{}", i));
    init.push_back(make_sim_const(0));
    advance.push_back(sim_op(SimExprKind::Add, make_sim_prev(i),
                             sim_op(SimExprKind::Mul, make_sim_const(0.25), make_sim_noise(i))));
    noise.push_back(make_gaussian(0, 1).value());
  }
  return make_sim_model(std::move(names), 1, 16, std::move(init), std::move(advance),
                        std::move(noise))
      .value();
}

// Three copies of 64 variables take 192 cells, and 64 draws with their slots add 128, which lands
// exactly on the 320 limit. The 1-draw case adds nothing, matching the existing note that draws
// count from two on.
TEST(SplittingPlan, PrivateMemoryBoundsTheModelsWidth) {
  // Three copies of the state and, from two draws on, the draws and their slots.
  EXPECT_EQ(splitting_private_cells(64, 0, 64), 320u);
  EXPECT_EQ(splitting_private_cells(1, 1, 1), 3u);
  EXPECT_EQ(splitting_private_cells(1, 2, 3), 3u + 4 + 6);
  // wide_walk(64) matches splitting_private_cells(64, 0, 64) = 320, which is accepted because it
  // equals the limit. wide_walk(65) is 5 · 65 = 325.
  EXPECT_EQ(plan_error("P >= 0.5 (always (x0 < 3))", wide_walk(64)), "");
  EXPECT_EQ(plan_error("P >= 0.5 (always (x0 < 3))", wide_walk(65)),
            "could not transpile to a GPU shader: the splitting kernels would keep 325 floats per "
            "particle in private memory, past the limit of 320; use fewer model variables or "
            "fewer noise draws in `init` and `advance`");
  // Refused before any text is made, however wide.
  EXPECT_TRUE(plan_error("P >= 0.5 (always (x0 < 3))", wide_walk(300))
                  .starts_with("could not transpile to a GPU shader: the splitting kernels would "
                               "keep 1500 floats"));
}

// Builds a plan by hand with only the fields the bound checks read, plus one zeroed noise slot, so
// that limits can be tested without parsing a formula.
SplittingPlan plan_of(std::uint64_t n, std::uint64_t window, std::uint32_t width,
                      std::uint64_t loops = 0) {
  SplittingPlan plan;
  plan.particles = n;
  plan.window = window;
  plan.module.width = width;
  plan.noise_params.assign(8, 0.0f);
  plan.loop_iterations = loops;
  return plan;
}

// The checks run in a fixed order: index space, then workgroups, then loops. The first row breaks
// all three but reports only the index space. 65536 × 65536 × 1 is 2^32, one past the u32 range.
// 16776961 particles need 65536 workgroups at the 256 per group these rows imply. The last row
// passes every check at its edge: 16776960 = 65535 × 256 particles, 16776960 × 256 cells below
// 2^32, and exactly 2^24 loops.
TEST(SplittingBounds, IndexSpaceWorkgroupsAndLoopsInOrderBeforeAnyDevice) {
  const struct {
    SplittingPlan plan;
    const char* message;
  } cases[] = {
      {plan_of(1ull << 32, 1ull << 32, 1, 1ull << 40),
       "GPU run failed: a splitting buffer of 4294967296 particles by 4294967296 steps by 1 "
       "variables exceeds the u32 index space the kernel addresses; reduce particles or the "
       "window"},
      {plan_of(65536, 65536, 1),
       "GPU run failed: a splitting buffer of 65536 particles by 65536 steps by 1 variables "
       "exceeds the u32 index space the kernel addresses; reduce particles or the window"},
      {plan_of(16776961, 1, 1, 1ull << 40),
       "GPU run failed: a splitting run of 16776961 particles needs 65536 workgroups, past the "
       "65535 the device dispatches per dimension; reduce particles"},
      {plan_of(16, 100000, 1, (1u << 24) + 1),
       "GPU run failed: a splitting kernel over 100000 steps by 1 variables may loop 16777217 "
       "times in one invocation, past the limit of 16777216 for any device; shorten the window "
       "or the model's draw loops"},
      {plan_of(16776960, 256, 1, 1u << 24), ""},
  };
  for (const auto& c : cases) {
    const Status bounded = check_splitting_kernel(c.plan);
    EXPECT_EQ(bounded ? "" : bounded.error().message(), c.message);
  }
}

TEST(SplittingFits, DeviceLimitsAndSoftwareLoops) {
  // Value-initialised limits, so every limit not set here is zero.
  WGPULimits limits{};
  limits.maxStorageBufferBindingSize = 128u << 20;
  limits.maxBufferSize = 256u << 20;
  limits.maxUniformBufferBindingSize = 64u << 10;
  const auto fits = [&](const SplittingPlan& plan) {
    const Status status = check_splitting_buffers(plan, limits);
    return status ? std::string() : status.error().message();
  };
  // 4096 particles × 8193 steps × 4 bytes is 134234112, just past 128 MiB. With 8192 steps the
  // size equals the limit exactly, and equality fits.
  EXPECT_EQ(fits(plan_of(4096, 8193, 1)),
            "GPU run failed: a splitting buffer of 134234112 bytes exceeds the device's "
            "storage-binding limit of 134217728 bytes; reduce particles or the window");
  EXPECT_EQ(fits(plan_of(4096, 8192, 1)), "");
  // The buffer-size limit is checked separately from the binding limit; 4096 × 1 × 4 = 16384 is
  // one byte over.
  limits.maxBufferSize = 4 * 4096 - 1;
  EXPECT_EQ(fits(plan_of(4096, 1, 1)),
            "GPU run failed: a splitting buffer of 16384 bytes exceeds the device's buffer-size "
            "limit of 16383 bytes; reduce particles or the window");

  // Only a CPU adapter caps the loop count, at 65535. A discrete GPU accepts 2^20 here.
  const struct {
    std::uint64_t loops;
    WGPUAdapterType adapter;
    const char* message;
  } cases[] = {
      {65536, WGPUAdapterType_CPU,
       "GPU run failed: a splitting kernel over 8192 steps by 1 variables may loop 65536 times "
       "in one invocation, past the 65535 a software adapter runs before it silently stops; "
       "shorten the window"},
      {65535, WGPUAdapterType_CPU, ""},
      {1u << 20, WGPUAdapterType_DiscreteGPU, ""},
  };
  for (const auto& c : cases) {
    const Status status = check_splitting_adapter(plan_of(4096, 8192, 1, c.loops), c.adapter);
    EXPECT_EQ(status ? "" : status.error().message(), c.message);
  }
}

// Ordering uses IEEE total order, so a positive NaN sorts above +inf and a negative NaN below
// -inf. That is why {nan, 1, 2, 3} picks 3 while {-nan, 1, 2, 3} picks 2.
TEST(SplittingSchedule, LevelIsTheHalfwayScoreUnderTheTotalOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> z;
    float level;
  } cases[] = {
      {{1, 5, 3, 2}, 3},     // the 2nd highest of 4
      {{1, 5, 3, 2, 4}, 4},  // the 2nd highest of 5
      {{-inf, -inf, -inf, 0}, -inf},
      {{nan, 1, 2, 3}, 3},  // NaN sorts above everything
      {{-nan, 1, 2, 3}, 2},
      {{7}, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(splitting_level(c.z), c.level);
}

// assign_survivors takes the scores, the level, the round and the seed. Particles at or above the
// level keep their own index, and each other particle points at one that reached the level. The
// result is fully determined by the arguments.
TEST(SplittingSchedule, SurvivorsKeepThemselvesAndTheOthersDrawFromThem) {
  const std::vector<float> z = {0, 3, 1, 2, 0, 5};
  const std::vector<std::uint32_t> assignment = assign_survivors(z, 2, 1, 42);
  for (std::size_t i = 0; i < z.size(); ++i) {
    if (z[i] >= 2)
      EXPECT_EQ(assignment[i], i);
    else
      EXPECT_GE(z[assignment[i]], 2.0f) << i;
  }
  EXPECT_EQ(assign_survivors(z, 2, 1, 42), assignment);
  const std::vector<float> below = {0, 1, std::nanf("")};
  // When no score reaches the level, every particle keeps itself. NaN counts as below, since it
  // never compares >= 2.
  EXPECT_EQ(assign_survivors(below, 2, 1, 42), (std::vector<std::uint32_t>{0, 1, 2}));
  // Another round draws from another generator.
  std::vector<float> many(64, 0.0f);
  many[3] = many[40] = many[50] = 1;
  EXPECT_NE(assign_survivors(many, 1, 1, 42), assign_survivors(many, 1, 2, 42));
}

// A fake device: every resampled particle moves up by one, so the level climbs one per round.
ResamplePass climb(std::vector<std::uint32_t>& rounds) {
  // The assignment is ignored and every score is set to the round number, so the scores after
  // round r are all r, whatever the start.
  return [&rounds](std::span<const std::uint32_t> assignment, std::uint32_t round, float) {
    rounds.push_back(round);
    std::vector<float> z(assignment.size());
    for (std::size_t i = 0; i < z.size(); ++i) z[i] = static_cast<float>(round);
    return Result<std::vector<float>>(z);
  };
}

// run_splitting_rounds multiplies the fraction that reaches each level until the level meets the
// margin. When every score equals the level nothing splits and the estimate is 0. In the spread
// case, 5 of 8 reach 0.5 and round 1 lifts all of them to 1 ≥ 0.75, giving 5/8 × 1.
TEST(SplittingSchedule, RoundsStopAtTheMarginAtAFullLevelOrAfter64) {
  std::vector<std::uint32_t> rounds;
  // Half the scores already reach the margin: no round, the plain fraction.
  std::vector<float> half = {0, 0, 0, 0, 1, 1, 1, 1};
  // `rounds` is shared by the calls below. The first two calls run no round, so by the spread case
  // it holds only that case's round 1.
  Result<SplittingOutcome> at_once = run_splitting_rounds(half, 1, 42, climb(rounds));
  ASSERT_TRUE(at_once);
  EXPECT_EQ(at_once->levels, 0u);
  EXPECT_EQ(at_once->violation_probability, 0.5);
  EXPECT_TRUE(rounds.empty());

  // Every score equal: the level holds everyone, nothing to split.
  Result<SplittingOutcome> equal = run_splitting_rounds({2, 2, 2, 2}, 5, 42, climb(rounds));
  EXPECT_EQ(equal->levels, 0u);
  EXPECT_EQ(equal->violation_probability, 0.0);

  // Five of eight reach the first level, then everyone reaches the next one.
  std::vector<float> spread = {-3, -2, -1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  const std::vector<float> start = spread;
  Result<SplittingOutcome> one = run_splitting_rounds(start, 0.75f, 42, climb(rounds));
  EXPECT_EQ(one->levels, 1u);
  EXPECT_EQ(one->violation_probability, 5.0 / 8.0);
  EXPECT_EQ(rounds, (std::vector<std::uint32_t>{1}));

  // A model that never comes near the margin runs all 64 rounds.
  rounds.clear();
  const std::vector<float> halves = {0, 0, 0, 0, -1, -1, -1, -1};
  const ResamplePass stuck = [&](std::span<const std::uint32_t>, std::uint32_t round, float) {
    rounds.push_back(round);
    return Result<std::vector<float>>(halves);
  };
  // The stuck pass returns the same scores every round, so the level never reaches the margin.
  // After 64 rounds the run stops and reports 0 instead of a product of fractions.
  Result<SplittingOutcome> full = run_splitting_rounds(halves, 1, 42, stuck);
  EXPECT_EQ(full->levels, 64u);
  EXPECT_EQ(full->violation_probability, 0.0);
  EXPECT_EQ(rounds.size(), 64u);
  EXPECT_EQ(rounds.back(), 64u);
}

// The pass's error is returned as it stands, with nothing added, and no estimate is made.
TEST(SplittingSchedule, APassErrorEndsTheRun) {
  const ResamplePass broken = [](std::span<const std::uint32_t>, std::uint32_t, float) {
    return Result<std::vector<float>>(fail(EngineError::gpu_run("readback map failed: lost")));
  };
  const Result<SplittingOutcome> outcome =
      run_splitting_rounds({0, 1, 2, 3, 4, 5, 6, 7}, 10, 42, broken);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "GPU run failed: readback map failed: lost");
}

// The starting scores are checked before any round: particle 0 is the first NaN, at level 0.
// Scores returned by round 1 are checked again, which gives particle 3 at level 1.
TEST(SplittingSchedule, NaNScoresFailInsteadOfGivingZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> mostly_nan = {nan, nan, nan, nan, nan, 0, 0, 0};
  const ResamplePass same = [&](std::span<const std::uint32_t>, std::uint32_t, float) {
    return Result<std::vector<float>>(mostly_nan);
  };
  const Result<SplittingOutcome> at_roll = run_splitting_rounds(mostly_nan, 10, 42, same);
  ASSERT_FALSE(at_roll);
  EXPECT_EQ(at_roll.error().message(),
            "adaptive splitting failed at particle 0, level 0: score is not finite");

  const std::vector<float> start = {0, 1, 2, 3, 4, 5, 6, 7};
  const ResamplePass goes_nan = [&](std::span<const std::uint32_t>, std::uint32_t, float) {
    return Result<std::vector<float>>(std::vector<float>{4, 4, 4, nan, 5, 5, 6, 7});
  };
  const Result<SplittingOutcome> later = run_splitting_rounds(start, 10, 42, goes_nan);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(),
            "adaptive splitting failed at particle 3, level 1: score is not finite");
}

// P(max of a walk's first `steps` partial sums of N(0, sigma^2) steps >= level), by integrating
// the density of the walk killed at the level on a fine grid.
double crossing_probability(double sigma, int steps, double level) {
  // The grid covers [-8, level) in cells of 0.004. The gaussian kernel is cut off at 8 sigma, and
  // mass stepping past either end is dropped. For sigma 0.25 and level 3 that is 2750 cells with a
  // reach of 500.
  const double h = 0.004, low = -8.0;
  const auto cells = static_cast<int>((level - low) / h);
  const int reach = static_cast<int>(8 * sigma / h);
  std::vector<double> kernel(2 * reach + 1);
  for (int j = -reach; j <= reach; ++j)
    kernel[j + reach] =
        h * std::exp(-0.5 * (j * h / sigma) * (j * h / sigma)) / (sigma * std::sqrt(2 * M_PI));
  // The start at 0 spread over its cell.
  std::vector<double> density(cells, 0.0);
  // Cell -low / h = 2000 holds x = 0. A density of 1 / h gives it total mass 1.
  density[static_cast<int>(-low / h)] = 1 / h;
  for (int step = 0; step < steps; ++step) {
    std::vector<double> next(cells, 0.0);
    for (int i = 0; i < cells; ++i)
      if (density[i] != 0)
        for (int j = std::max(-reach, -i); j <= reach && i + j < cells; ++j)
          next[i + j] += density[i] * kernel[j + reach];
    density = std::move(next);
  }
  double stayed = 0;
  for (double d : density) stayed += d * h;
  // What left the grid is the chance of having reached the level within the given steps.
  return 1 - stayed;
}

// Equal seeds must give bit-identical estimates and level counts, and a different seed must change
// the estimate. At least one level is needed, so the rounds themselves are exercised.
TEST(GpuSplitting, SameSeedSameEstimate) {
  TOLVAR_REQUIRE_GPU();
  const Formula formula = must_parse("P >= 0.9 (always[0, 20](x < 3))");
  const SimModel walk = gaussian_walk(0.3, 20);
  const Result<GpuSplittingEstimate> first =
      gpu_splitting_estimate(*formula, walk, particles(256, 7));
  const Result<GpuSplittingEstimate> again =
      gpu_splitting_estimate(*formula, walk, particles(256, 7));
  const Result<GpuSplittingEstimate> other =
      gpu_splitting_estimate(*formula, walk, particles(256, 8));
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(again && other);
  EXPECT_EQ(first->violation_probability, again->violation_probability);
  EXPECT_EQ(first->levels, again->levels);
  EXPECT_NE(first->violation_probability, other->violation_probability);
  EXPECT_EQ(first->particles, 256u);
  EXPECT_GT(first->levels, 0u);
}

TEST(GpuSplitting, AgreesWithTheProcessorSplitterOnAGaussianWalk) {
  TOLVAR_REQUIRE_GPU();
  // 16 steps of 0.25 end as a standard normal; the walk reaches 3 with probability about 1.7e-3.
  const double sigma = 0.25, level = 3;
  const SimModel walk = gaussian_walk(sigma, 16);
  const Formula formula = must_parse("P >= 0.9 (always (x < 3))");
  const double exact = crossing_probability(sigma, 16, level);
  const Result<GpuSplittingEstimate> gpu =
      gpu_splitting_estimate(*formula, walk, particles(4096, 11));
  const Result<SplittingEstimate> cpu = run_adaptive_splitting(
      *formula, stochastic_system_from_model(walk).value(), particles(1000, 11));
  ASSERT_TRUE(gpu) << gpu.error().message();
  ASSERT_TRUE(cpu) << cpu.error().message();
  // Relative standard errors measured over 30 seeds: 7% for the GPU's 4096 particles, 13% for
  // the processor's 1000.
  const double gpu_error = 0.07 * exact, cpu_error = 0.13 * exact;
  // Each estimate, and their difference, must lie within three combined standard errors.
  EXPECT_NEAR(gpu->violation_probability, exact, 3 * gpu_error);
  EXPECT_NEAR(cpu->violation_probability, exact, 3 * cpu_error);
  EXPECT_NEAR(gpu->violation_probability, cpu->violation_probability,
              3 * std::hypot(gpu_error, cpu_error));
  // This pins the grid integrator's own result, independent of both splitters.
  EXPECT_NEAR(exact, 1.82e-3, 0.01e-3);
}

// The counter has x = step, with steps 0..10. Over [0, 4] it reaches 4 on every run, so the
// probability is 1; over [0, 3] it reaches only 3, so the probability is 0. The first row's margin
// of -200 puts every walk score past the margin, so the estimate is 1 without any level.
TEST(GpuSplitting, SettledRunsNeedNoLevel) {
  TOLVAR_REQUIRE_GPU();
  const SimModel walk = gaussian_walk(0.3, 10);
  SimModel counter = walk;  // x = 0, 1, 2, ... without noise
  counter.advance = {sim_op(SimExprKind::Add, make_sim_prev(0), make_sim_const(1))};
  const struct {
    const char* formula;
    const SimModel& model;
    double margin;
    double probability;
  } cases[] = {
      {"P >= 0.9 (always (x < 100))", walk, -200, 1},  // every score is past the margin
      {"P >= 0.9 (always (x < 100))", counter, 0, 0},  // equal scores below the margin
      {"P >= 0.9 (always[0, 4] (x < 4))", counter, 0, 1},
      {"P >= 0.9 (always[0, 3] (x < 4))", counter, 0, 0},
  };
  for (const auto& c : cases) {
    const Result<GpuSplittingEstimate> estimate =
        gpu_splitting_estimate(*must_parse(c.formula), c.model, particles(64, 1, c.margin));
    ASSERT_TRUE(estimate) << estimate.error().message();
    EXPECT_EQ(estimate->violation_probability, c.probability) << c.formula;
    EXPECT_EQ(estimate->levels, 0u) << c.formula;
  }
}

// Horizon 20000 gives W = 20001 and D = 1, so the loop bound is 10 + 1 + 3 · 20001 · 2 = 120017.
// At horizon 10000 it is 60017, under 65535.
TEST(GpuSplitting, ASoftwareAdapterRefusesLoopsItWouldCutShort) {
  TOLVAR_REQUIRE_GPU();
  // On hardware the software loop cap never applies, so there is nothing to see.
  if (!adapter_is_software()) GTEST_SKIP() << "not a software adapter";
  const Formula formula = must_parse("P >= 0.9 (always (x < 3))");
  const Result<GpuSplittingEstimate> refused =
      gpu_splitting_estimate(*formula, gaussian_walk(0.1, 20000), particles(16));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "GPU run failed: a splitting kernel over 20001 steps by 1 variables may loop 120017 "
            "times in one invocation, past the 65535 a software adapter runs before it silently "
            "stops; shorten the window");
  EXPECT_TRUE(gpu_splitting_estimate(*formula, gaussian_walk(0.1, 10000), particles(16)));
}

}  // namespace
}  // namespace tolvar::gpu
