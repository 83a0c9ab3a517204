#include "gpu/gpu_count.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "formula_fixtures.hpp"
#include "gpu/check_wgsl.hpp"
#include "gpu/count_tiles.hpp"
#include "gpu/formula_lowering.hpp"
#include "gpu_test_support.hpp"
#include "noise/noise_checks.hpp"
#include "stats/sample_loops.hpp"

namespace tolvar::gpu {
namespace {

using testing::must_parse;

// A trace over `times` with `variables` signals x0, x1, ... each at 1.0, and y at 2.0.
Trace trace_of(std::vector<double> times, std::size_t variables) {
  std::vector<NamedColumn> columns;
  for (std::size_t s = 0; s < variables; ++s)
    columns.emplace_back(fmt::format("x{}", s), std::vector<double>(times.size(), 1.0));
  columns.emplace_back("y", std::vector<double>(times.size(), 2.0));
  Result<Trace> trace = build_trace(std::move(times), std::move(columns));
  EXPECT_TRUE(trace);
  return *trace;
}

std::vector<double> steps(std::size_t count, double step = 0.5) {
  std::vector<double> times(count);
  for (std::size_t i = 0; i < count; ++i) times[i] = static_cast<double>(i) * step;
  return times;
}

// Every x0 ... x<count-1> above zero at some time.
std::string sum_formula(std::size_t count, bool temporal) {
  std::string sum = "x0";
  for (std::size_t s = 1; s < count; ++s) sum += fmt::format(" + x{}", s);
  return temporal ? fmt::format("eventually({} > 0)", sum) : fmt::format("{} > 0", sum);
}

LiftingRegistry registry_with(std::string_view name, NoiseModel model,
                              NoiseInteraction interaction = NoiseInteraction::Additive) {
  LiftingRegistry registry;
  register_noise(registry, name, std::move(model), interaction);
  return registry;
}

TEST(CountTiles, SplitIntoDispatchesOfAtMost65535Workgroups) {
  const CountTile one = count_tile(100000, 0, 0);
  EXPECT_EQ(one.samples, 100000u);
  EXPECT_EQ(one.workgroups, 391u);
  const CountTile first = count_tile(16776961, 0, 0);
  const CountTile second = count_tile(16776961, 16776960, 1);
  EXPECT_EQ(first.samples, 16776960u);
  EXPECT_EQ(first.workgroups, 65535u);
  EXPECT_EQ(second.samples, 1u);
  EXPECT_EQ(second.workgroups, 1u);
  EXPECT_EQ(second.index, 1u);
}

TEST(CountTiles, ParamsHoldSamplesLowSeedZeroThresholdAndTile) {
  const std::array<std::byte, 16> bytes = count_params_bytes({7, 1, 3}, 0x1'0000'0005ull);
  std::uint32_t words[4];
  std::memcpy(words, bytes.data(), 16);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[1], 5u);
  EXPECT_EQ(words[2], 0u);  // 0.0f
  EXPECT_EQ(words[3], 3u);
}

TEST(CountTiles, FloatCountsTruncateAndSaturate) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::vector<float> counts;
    std::uint64_t sum;
  } cases[] = {
      {{256.0f, 3.0f, 0.0f}, 259}, {{2.9f, 1.5f}, 3},          {{-4.0f, std::nanf(""), 5.0f}, 5},
      {{1e30f, 1.0f}, kMax},       {{1.8e19f, 1.8e19f}, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(sum_float_counts(c.counts), c.sum);
}

TEST(CountTiles, OutcomeCountsComeInThreesPerWorkgroup) {
  const std::vector<float> counts = {200, 3, 0, 56, 0, 1};
  EXPECT_EQ(sum_outcome_counts(counts), (CountTotals{256, 3, 1}));
}

TEST(CountTiles, BuffersAreCheckedAgainstTheDeviceLimits) {
  WGPULimits limits{};
  limits.maxStorageBufferBindingSize = 128u << 20;
  limits.maxBufferSize = 256u << 20;
  limits.maxUniformBufferBindingSize = 64u << 10;
  const std::vector<float> state(4), noise(32);
  const CountInputs inputs{state, noise, {}};
  EXPECT_TRUE(count_buffers_fit(limits, inputs, 1ull << 40));  // results stay within one tile
  limits.maxStorageBufferBindingSize = 4 * 100000 - 4;
  EXPECT_FALSE(count_buffers_fit(limits, inputs, 100000));
  EXPECT_TRUE(count_buffers_fit(limits, inputs, 99999));
}

TEST(CountTiles, TooManySamplesBeforeAnyDeviceWork) {
  const GpuPipelines none;
  const GpuResult<CountTotals> k = run_count_tiles(none, {}, kSamplesOfAllTileIndices + 1, 0);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().kind, GpuErrorKind::TooManySamples);
}

TEST(CountRun, DeclinesInOrder) {
  const Result<NoiseModel> mixture = make_mixture({1.0}, {NoiseModel{noise::Gaussian{0, 1}}});
  ASSERT_TRUE(mixture);
  const LiftingRegistry none;
  LiftingRegistry two_binomials = registry_with("x0", NoiseModel{noise::Binomial{1u << 24, 0.5}});
  register_noise(two_binomials, "x1", NoiseModel{noise::Binomial{1u << 24, 0.5}},
                 NoiseInteraction::Additive);
  const struct {
    std::string formula;
    Trace trace;
    LiftingRegistry registry;
    std::optional<CountDecline> decline;
  } cases[] = {
      // The noise block comes first: a mixture declines even over a single sample.
      {"eventually(x0 > 0)", trace_of({0}, 1), registry_with("x0", *mixture),
       CountDecline::NoGpuSampler},
      {"x0 > 0", trace_of({0}, 1), registry_with("y", *mixture), std::nullopt},
      {"eventually(x0 > 0)", trace_of({0}, 1), none, CountDecline::SingleSample},
      {"eventually(x0 > 0)", trace_of(steps(513), 1), none, CountDecline::TooManySamples},
      {sum_formula(16, true), trace_of(steps(512), 16), none, std::nullopt},
      {sum_formula(17, true), trace_of(steps(512), 17), none, CountDecline::TooManyCells},
      {"eventually(x0 > 0) or eventually(x0 > 1) or eventually(x0 > 2) or eventually(x0 > 3) or "
       "eventually(x0 > 4) or eventually(x0 > 5)",
       trace_of(steps(512), 1), none, CountDecline::TooManyNodeCells},
      {"eventually(z > 0)", trace_of(steps(4), 1), none, CountDecline::MissingSignal},
      {"eventually(x0 > 0)", trace_of({0, 0.1, 0.2}, 1), none, CountDecline::InexactTime},
      {"eventually(x0 > 0)", trace_of({0, 0.5, 1.0}, 1), none, std::nullopt},
      {"z > 0", trace_of(steps(4), 1), none, CountDecline::MissingSignal},
      // 2^24 trials a draw on each of two signals: one invocation would loop past any device's
      // patience.
      {"x0 + x1 > 0", trace_of(steps(4), 2), two_binomials, CountDecline::TooManyLoops},
      // A truncated normal more than 11 standard deviations out; values past 1e18.
      {"x0 > 0", trace_of({0}, 1),
       registry_with("x0", NoiseModel{noise::TruncatedNormal{0, 1, 12, 13}}),
       CountDecline::NoiseDisagrees},
      {"x0 > 0", trace_of({0}, 1),
       registry_with("x0", NoiseModel{noise::TruncatedNormal{0, 1, 10, 13}}), std::nullopt},
      {"x0 > 1e19", trace_of({0}, 1), none, CountDecline::ValueOutOfRange},
      {"x0 > 0", *build_trace({0}, {{"x0", {-2e18}}}), none, CountDecline::ValueOutOfRange},
      // The processor's slack takes the sample at 1 into the window; a 32-bit bound may not.
      {"eventually[0, 0.9999999995](x0 > 0)", trace_of({0, 1}, 1), none, CountDecline::WindowTimes},
      {"eventually[0, 1](x0 > 0)", trace_of({0, 1}, 1), none, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto run = prepare_count_run(*must_parse(c.formula), c.trace, c.registry);
    if (c.decline) {
      ASSERT_FALSE(run) << c.formula;
      EXPECT_EQ(run.error(), *c.decline) << c.formula;
    } else {
      EXPECT_TRUE(run) << c.formula;
    }
  }
}

TEST(CountRun, SlotsAndBaseStateInVariableOrder) {
  LiftingRegistry registry =
      registry_with("y", NoiseModel{noise::Uniform{0.9, 1.2}}, NoiseInteraction::Multiplicative);
  register_noise(registry, "unused", NoiseModel{noise::Gaussian{0, 1}}, NoiseInteraction::Additive);
  const auto atemporal = prepare_count_run(*must_parse("y > x0"), trace_of(steps(3), 1), registry);
  ASSERT_TRUE(atemporal);
  EXPECT_FALSE(atemporal->temporal);
  EXPECT_EQ(atemporal->base_state, (std::vector<float>{1.0f, 2.0f, 0, 0}));       // exact: no bound
  EXPECT_EQ(atemporal->noise_params, (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0,  //
                                                         4, 1, 0.9f, 1.2f, 0, 0, 0, 0}));
  const auto temporal =
      prepare_count_run(*must_parse("always(y > x0)"), trace_of(steps(3), 1), registry);
  ASSERT_TRUE(temporal);
  EXPECT_TRUE(temporal->temporal);
  EXPECT_EQ(temporal->base_state, (std::vector<float>{1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(temporal->times, (std::vector<float>{0, 0.5f, 1.0f}));
  // A value without an exact 32-bit float carries the unit in its last place as its bound.
  const Trace tenth = *build_trace({0}, {{"x0", {0.1}}});
  const auto inexact = prepare_count_run(*must_parse("x0 > 0"), tenth, {});
  ASSERT_TRUE(inexact);
  EXPECT_EQ(inexact->base_state, (std::vector<float>{0.1f, 0x1p-27f}));
}

TEST(CountRun, LoopBoundCountsEveryLoopOfAnInvocation) {
  const Trace trace = trace_of(steps(16), 1);
  const struct {
    const char* formula;
    NoiseModel model;
    std::uint64_t iterations;
  } cases[] = {
      // Philox rounds, the loop over two variables.
      {"x0 > y", NoiseModel{noise::Gaussian{0, 1}}, 10 + 2},
      {"x0 > y", NoiseModel{noise::Beta{2, 3}}, 10 + 2 + 512},
      {"x0 > y", NoiseModel{noise::Binomial{100000, 0.5}}, 10 + 2 + 100000},
      // Arrivals up to 40 + 12 sqrt(40) + 24; a truncated normal by inversion, without a loop.
      {"x0 > y", NoiseModel{noise::Poisson{40}}, 10 + 2 + 140},
      {"x0 > y", NoiseModel{noise::TruncatedNormal{0, 1, -1, 1}}, 10 + 2},
      // 16 samples of 2 variables with a gamma draw per cell of x0; two nodes of at most
      // 16 + 16 * 16 iterations each.
      {"eventually(x0 > y)", NoiseModel{noise::Gamma{2, 1}},
       10 + 16 + 16 * 2 + 16 * 256 + 2 * (16 + 256)},
  };
  for (const auto& c : cases) {
    const auto run = prepare_count_run(*must_parse(c.formula), trace, registry_with("x0", c.model));
    ASSERT_TRUE(run) << c.formula;
    EXPECT_EQ(run->loop_iterations, c.iterations) << c.formula;
  }
}

TEST(CountRun, NonFiniteConstantsFailTheParseStage) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* name;
  } cases[] = {{inf, "inf"}, {-inf, "inf"}, {std::nan(""), "NaN"}};
  for (const auto& c : cases) {
    const Formula phi =
        make_predicate(make_variable("x0"), Comparison::Less, make_literal(c.value)).value();
    const auto run = prepare_count_run(*phi, trace_of(steps(4), 1), LiftingRegistry{});
    // Such a literal is past the values the device bounds, so counting declines before the
    // module is checked; the checker itself reports the parse stage.
    ASSERT_FALSE(run) << c.name;
    EXPECT_EQ(run.error(), CountDecline::ValueOutOfRange);
    const Status checked = check_wgsl(evaluate_formula_text(*phi, {"x0"}).value());
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().message().starts_with(
        fmt::format("could not transpile to a GPU shader: generated shader did not parse: no "
                    "definition in scope for `{}` at line ",
                    c.name)))
        << checked.error().message();
  }
}

// Device runs: small (10^5 samples, short traces) on whatever adapter is present.
constexpr std::uint64_t kSamples = 100000;

TEST(GpuCount, SameSeedSameCount) {
  TOLVAR_REQUIRE_GPU();
  const Formula phi = must_parse("x0 > 1.2");
  const Trace trace = trace_of(steps(4), 1);
  const LiftingRegistry registry = registry_with("x0", NoiseModel{noise::Gaussian{0, 0.5}});
  const std::optional<std::uint64_t> first =
      gpu_count_successes(*phi, trace, registry, kSamples, 9);
  ASSERT_TRUE(first);
  EXPECT_EQ(gpu_count_successes(*phi, trace, registry, kSamples, 9), first);
  EXPECT_NE(gpu_count_successes(*phi, trace, registry, kSamples, 10), first);
}

TEST(GpuCount, AgreesWithTheProcessorWithinBinomialTolerance) {
  TOLVAR_REQUIRE_GPU();
  const struct {
    const char* formula;
    NoiseModel model;
    NoiseInteraction interaction;
  } cases[] = {
      {"x0 > 1.2", NoiseModel{noise::Gaussian{0, 0.5}}, NoiseInteraction::Additive},
      {"x0 * y > 2.1", NoiseModel{noise::Uniform{0.9, 1.2}}, NoiseInteraction::Multiplicative},
      {"x0 - y < -0.5", NoiseModel{noise::Exponential{2}}, NoiseInteraction::Additive},
      {"abs(x0) > 2.5", NoiseModel{noise::Gamma{2, 0.8}}, NoiseInteraction::Additive},
      {"always[0, 2](x0 > 0.6)", NoiseModel{noise::Gaussian{0, 0.3}}, NoiseInteraction::Additive},
      {"x0 > 0.5 until[0, 3] y < x0 + 0.3", NoiseModel{noise::TruncatedNormal{0, 1, -1, 1.5}},
       NoiseInteraction::Additive},
  };
  const Trace trace = trace_of(steps(16), 1);
  for (const auto& c : cases) {
    const Formula phi = must_parse(c.formula);
    const LiftingRegistry registry = registry_with("x0", c.model, c.interaction);
    const std::optional<std::uint64_t> gpu =
        gpu_count_successes(*phi, trace, registry, kSamples, 3);
    ASSERT_TRUE(gpu) << c.formula;
    const Result<std::uint64_t> cpu = count_successes(*phi, trace, registry, 3, kSamples);
    ASSERT_TRUE(cpu) << c.formula;
    const double p = static_cast<double>(*cpu) / kSamples;
    EXPECT_GT(p, 0.02) << c.formula;  // cases where a wrong count would show
    EXPECT_LT(p, 0.98) << c.formula;
    // Two independent estimates: their difference has variance 2 n p (1 - p).
    const double tolerance = 5 * std::sqrt(2.0 * kSamples * p * (1 - p));
    EXPECT_NEAR(static_cast<double>(*gpu), static_cast<double>(*cpu), tolerance) << c.formula;
  }
}

// Noise-free traces: every sample is the same, so the device counts all or none of them, as
// the processor does, or declines where a 32-bit value cannot settle the sample.
TEST(GpuCount, EdgesOfTheArithmeticAsTheProcessorCountsThem) {
  TOLVAR_REQUIRE_GPU();
  const struct {
    const char* formula;
    double x, y;
    bool declines;
  } cases[] = {
      {"ln(x) > -1e18", -1, 0, false},                        // NaN fails
      {"min(ln(x), 1) > 0", -1, 0, false},                    // the minimum skips a NaN
      {"ln(x) ^ 0 > 0.5 and 1 ^ ln(x) > 0.5", -1, 0, false},  // 1 whatever the NaN
      {"x ^ 0.5 > -1", -2, 0, false},  // a negative base takes whole exponents only
      {"x ^ 3 < -7.9", -2, 0, false},
      {"ln(x) < -1e18", 0, 0, false},  // -inf
      {"exp(ln(x)) == 0", 0, 0, false},
      {"ln(x) - ln(x) > -1", 0, 0, false},           // -inf - -inf is NaN
      {"sqrt(x) >= 0 and x >= 0.5", 0.5, 0, false},  // exact values settle ties
      {"x % 3 == 1 and x / 7 == 1", 7, 0, false},
      {"floor(x) == 2 and ceil(x) == 3", 2.5, 0, false},
      {"sin(x) < 0.0001 and cos(x) > 0", 0, 0, false},
      {"x > 0.1", 0.1, 0, true},  // 0.1 as a trace value and as a literal
      {"x / y > 0", 1, 0, true},  // the processor raises
      {"x % y > 0", 1, 0, true},
      {"exp(x) > 1", 100, 0, true},  // past 32 bits
  };
  for (const auto& c : cases) {
    const Formula phi = must_parse(c.formula);
    const Trace trace = *build_trace({0}, {{"x", {c.x}}, {"y", {c.y}}});
    const std::optional<std::uint64_t> gpu = gpu_count_successes(*phi, trace, {}, kSamples, 1);
    const Result<std::uint64_t> cpu = count_successes(*phi, trace, {}, 1, kSamples);
    if (c.declines) {
      EXPECT_EQ(gpu, std::nullopt) << c.formula;
      continue;
    }
    ASSERT_TRUE(cpu) << c.formula;
    EXPECT_EQ(gpu, *cpu) << c.formula;
  }
}

// The rounding of a value and a literal that are both 0.1 in 64 bits is two units in the
// last place of their 32-bit floats: values two units apart are unresolved, three apart count.
TEST(GpuCount, ComparisonsWithinTheRoundingOfTheirOperandsDecline) {
  TOLVAR_REQUIRE_GPU();
  const Formula phi = must_parse("x > 0.1");
  const auto count = [&](double x) {
    return gpu_count_successes(*phi, *build_trace({0}, {{"x", {x}}}), {}, kSamples, 1);
  };
  ASSERT_EQ(static_cast<float>(0.1 + 1.5e-8), std::nextafter(std::nextafter(0.1f, 1.0f), 1.0f));
  EXPECT_EQ(count(0.1 + 1.5e-8), std::nullopt);
  EXPECT_EQ(count(0.1 + 2.3e-8), kSamples);
}

// A NaN ends what a window sees, as in the processor's windows: the minimum up to it, NaN when
// it comes first.
TEST(GpuCount, WindowsStopAtTheFirstNaN) {
  TOLVAR_REQUIRE_GPU();
  const Formula phi = must_parse("always[0, 1](sqrt(x) > 0.5)");
  for (const std::vector<double>& x : {std::vector<double>{1, -1, 0.04}, {-1, 1, 1}}) {
    const Trace trace = *build_trace({0, 0.5, 1}, {{"x", x}});
    const Result<std::uint64_t> cpu = count_successes(*phi, trace, {}, 1, kSamples);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(gpu_count_successes(*phi, trace, {}, kSamples, 1), *cpu) << x[0];
  }
}

TEST(GpuCount, NanRobustnessIsNoSuccess) {
  TOLVAR_REQUIRE_GPU();
  const Formula phi = must_parse("x0 ^ 0.5 > -1");
  const Trace trace = trace_of(steps(2), 1);
  const LiftingRegistry registry =
      registry_with("x0", NoiseModel{noise::Dirac{-2}}, NoiseInteraction::Additive);
  EXPECT_EQ(gpu_count_successes(*phi, trace, registry, kSamples, 1), 0u);
}

TEST(GpuCount, ASoftwareAdapterDeclinesLoopsItWouldCutShort) {
  TOLVAR_REQUIRE_GPU();
  if (!adapter_is_software()) GTEST_SKIP() << "not a software adapter";
  const Formula phi = must_parse("x0 > 50000");
  const Trace trace = trace_of(steps(2), 1);
  EXPECT_EQ(
      gpu_count_successes(
          *phi, trace, registry_with("x0", NoiseModel{noise::Binomial{100000, 0.5}}), kSamples, 1),
      std::nullopt);
  EXPECT_TRUE(gpu_count_successes(
      *phi, trace, registry_with("x0", NoiseModel{noise::Binomial{20, 0.5}}), kSamples, 1));
}

}  // namespace
}  // namespace tolvar::gpu
