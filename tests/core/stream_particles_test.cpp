// The probabilistic stream node: its settings and refusals, the verdicts it draws from the
// fraction of particles, and a cloud compared with the same particles computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formula_fixtures.hpp"
#include "monitor/probabilistic_monitor.hpp"
#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"

namespace tolvar {
namespace {

using testing::must_parse;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LiftingRegistry registry_of(const char* name, NoiseModel model,
                            NoiseInteraction interaction = NoiseInteraction::Additive) {
  LiftingRegistry registry;
  register_noise(registry, name, std::move(model), interaction);
  return registry;
}

SmcConfig particles(std::uint64_t n, std::uint64_t seed = 7) {
  return {.samples = n, .seed = seed};
}

StreamMonitor build(const char* text, const LiftingRegistry& registry, const SmcConfig& config) {
  return build_probabilistic_monitor(must_parse(text), registry, config).value();
}

// One sample of x alone.
Result<StreamVerdict> push_x(StreamMonitor& m, double time, double x) {
  const NamedValue values[] = {{"x", x}};
  return push_sample(m, values, time);
}

std::string build_error(const char* text, const SmcConfig& config) {
  auto built = build_probabilistic_monitor(must_parse(text), LiftingRegistry{}, config);
  return built ? "no error" : built.error().message();
}

TEST(StreamParticles, SettingsAreCheckedBeforeTheFormula) {
  const std::string samples =
      "invalid statistical model checking configuration: samples must be at least 1; a verdict "
      "from zero draws has no evidence behind it";
  auto confidence = [](const char* shown) {
    return std::string("invalid statistical model checking configuration: confidence ") + shown +
           " must lie between 0 and 1, exclusive; for a 95% interval use 0.95";
  };
  const char* nested = "P >= 0.5 (P >= 0.5 (x > 0))";
  EXPECT_EQ(build_error(nested, {.samples = 0, .confidence = kNaN}), samples);
  EXPECT_EQ(build_error("x > 0", {.samples = 1, .confidence = 1}), confidence("1"));
  EXPECT_EQ(build_error(nested, {.samples = 1, .confidence = 0}), confidence("0"));
  EXPECT_EQ(build_error("x > 0", {.samples = 1, .confidence = kNaN}), confidence("NaN"));
  EXPECT_EQ(build_error(nested, particles(2)),
            "unsupported: probabilistic operators need the statistical monitor");
  EXPECT_TRUE(build_error("P >= 0.5 (historically[0, 1](eventually[0, 1](x > 0)))", particles(2))
                  .starts_with("unsupported: a future-time operator nested inside"));
}

TEST(StreamParticles, WithoutPAtTheRootTheMonitorIsOrdinary) {
  StreamMonitor m = build("x > 1", registry_of("x", make_dirac(100).value()), particles(3));
  EXPECT_EQ(push_x(m, 0, 3)->value(), 2);  // the registry is not used
  EXPECT_FALSE(m.root->last_probability());
}

TEST(StreamParticles, ASmallSpreadAroundAReadingDecidesEveryParticle) {
  const LiftingRegistry noisy = registry_of("x", make_gaussian(0, 0.01).value());
  for (const std::uint64_t n : {1u, 50u}) {
    StreamMonitor m = build("P >= 0.9 (x > 0)", noisy, particles(n));
    EXPECT_FALSE(m.root->last_probability());
    const StreamVerdict holds = push_x(m, 0, 5).value();
    EXPECT_TRUE(holds.exact);
    EXPECT_EQ(holds.value(), kInf);
    EXPECT_EQ(m.root->last_probability(), 1.0);
    EXPECT_EQ(push_x(m, 1, -5)->value(), -kInf);
    EXPECT_EQ(m.root->last_probability(), 0.0);
  }
}

TEST(StreamParticles, EachComparisonAtItsBoundary) {
  const LiftingRegistry none;
  const struct {
    const char* text;
    double x;
    double verdict;
  } cases[] = {
      {"P >= 1 (x > 0)", 1, kInf},  {"P > 1 (x > 0)", 1, -kInf},    {"P <= 0 (x > 0)", -1, kInf},
      {"P < 0 (x > 0)", -1, -kInf}, {"P <= 0.5 (x > 0)", 1, -kInf}, {"P > 0 (x > 0)", 1, kInf},
  };
  for (const auto& c : cases) {
    StreamMonitor m = build(c.text, none, particles(4));
    EXPECT_EQ(push_x(m, 0, c.x)->value(), c.verdict) << c.text;
  }
}

TEST(StreamParticles, AMultiplicativeDrawOfZeroSilencesTheReading) {
  StreamMonitor m = build("P >= 1 (x < 1)",
                          registry_of("x", make_dirac(0).value(), NoiseInteraction::Multiplicative),
                          particles(5));
  EXPECT_EQ(push_x(m, 0, 100)->value(), kInf);
}

// The fraction of n particles in which x + u > 0 at each of the readings, u drawn from `model`
// with generator seed + i, one draw per particle per sample.
std::vector<double> fractions_by_hand(const NoiseModel& model, std::uint64_t seed, std::uint64_t n,
                                      const std::vector<double>& readings) {
  std::vector<std::uint64_t> holding(readings.size(), 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    SampleRng rng = rng_from_seed(seed + i);
    for (std::size_t k = 0; k < readings.size(); ++k)
      holding[k] += readings[k] + sample_noise(model, rng) > 0;
  }
  std::vector<double> fractions;
  for (std::uint64_t h : holding) fractions.push_back(double(h) / double(n));
  return fractions;
}

TEST(StreamParticles, TheCloudIsTheSameParticlesComputedByHand) {
  const NoiseModel noise = make_gaussian(0, 1).value();
  // y has no noise and reaches every particle as read; z is registered but unused, so it is
  // never drawn and x's draws follow each other in every generator.
  LiftingRegistry registry = registry_of("x", noise);
  register_noise(registry, "z", noise, NoiseInteraction::Additive);
  const std::vector<double> readings = {0.3, -0.2, 0.0, 1.0, -1.5};
  const std::uint64_t n = 400, seed = UINT64_MAX - 100;  // the seeds wrap past zero
  const std::vector<double> expected = fractions_by_hand(noise, seed, n, readings);
  StreamMonitor m = build("P >= 0.5 (x > 0 and y < 3)", registry, particles(n, seed));
  for (std::size_t k = 0; k < readings.size(); ++k) {
    const NamedValue values[] = {{"x", readings[k]}, {"y", 2.5}};
    const StreamVerdict verdict = push_sample(m, values, double(k)).value();
    EXPECT_EQ(m.root->last_probability(), expected[k]) << k;
    EXPECT_EQ(verdict.value(), expected[k] >= 0.5 ? kInf : -kInf);
  }
}

// Each particle of a cloud against a plain monitor of its own, fed x plus the particle's draws:
// particles that shared a node's state, or lost it, or kept it across a reset, would drift from
// these. The bodies cover every kind of node that keeps state between samples.
TEST(StreamParticles, EveryParticleKeepsStateOfItsOwn) {
  const NoiseModel noise = make_gaussian(0, 0.7).value();
  const LiftingRegistry registry = registry_of("x", noise);
  const std::vector<double> xs = {0.4, -0.3, 0.9, 0.1, -0.8, 0.5, 0.2, -0.1, 0.7, -0.6, 0.3};
  const std::vector<double> ys = {0.2, 0.6, -0.4, 0.8, 0.1, -0.2, 0.5, 0.9, -0.7, 0.3, 0.0};
  const std::size_t reset_after = 6;
  const std::uint64_t n = 24, seed = 11;
  for (const char* body : {
           "always[0, 2](x > 0)", "eventually[1, 3](x > y)", "x > 0 until[0, 2] y > 0.3",
           "x > -0.5 since[1, 3] y < 0.5", "next(x > 0)",
           "historically[0, 2](x > -1) or not (once[1, 2](x < -0.5))",
           "always[0, 2](x > 0) and eventually[0, 1](x < y)",  // operands at different lags
       }) {
    StreamMonitor cloud =
        build((std::string("P >= 0.5 (") + body + ")").c_str(), registry, particles(n, seed));
    std::vector<StreamMonitor> alone;
    std::vector<SampleRng> rngs;
    for (std::uint64_t i = 0; i < n; ++i) {
      alone.push_back(compile_stream_monitor(must_parse(body)).value());
      rngs.push_back(rng_from_seed(seed + i));
    }
    for (std::size_t k = 0; k < xs.size(); ++k) {
      if (k == reset_after) {
        reset_stream_monitor(cloud);
        for (StreamMonitor& m : alone) reset_stream_monitor(m);
      }
      const double time = double(k % reset_after);
      std::uint64_t low = 0, high = 0;
      for (std::uint64_t i = 0; i < n; ++i) {
        const double values[] = {xs[k] + sample_noise(noise, rngs[i]), ys[k]};
        const StreamVerdict v = push_packed(alone[i], values, time).value();
        low += v.lower >= 0;
        high += v.upper >= 0;
      }
      const double values[] = {xs[k], ys[k]};
      const StreamVerdict verdict = push_packed(cloud, values, time).value();
      EXPECT_EQ(cloud.root->last_probability(), double(low) / double(n)) << body << " at " << k;
      const bool low_holds = 2 * low >= n, high_holds = 2 * high >= n;
      EXPECT_EQ(verdict.upper, high_holds ? kInf : -kInf) << body << " at " << k;
      EXPECT_EQ(verdict.lower, low_holds ? kInf : -kInf) << body << " at " << k;
    }
  }
}

TEST(StreamParticles, ResetKeepsTheRandomStreams) {
  const NoiseModel noise = make_uniform(-1, 1).value();
  const LiftingRegistry registry = registry_of("x", noise);
  const std::vector<double> readings = {0.1, 0.1, 0.1};
  const std::vector<double> expected = fractions_by_hand(noise, 3, 200, readings);
  StreamMonitor a = build("P >= 0.5 (x > 0)", registry, particles(200, 3));
  StreamMonitor b = build("P >= 0.5 (x > 0)", registry, particles(200, 3));
  for (StreamMonitor* m : {&a, &b}) {
    ASSERT_TRUE(push_x(*m, 0, readings[0]));
    EXPECT_EQ(m->root->last_probability(), expected[0]);
    ASSERT_TRUE(push_x(*m, 1, readings[1]));
    reset_stream_monitor(*m);
    EXPECT_FALSE(m->root->last_probability());
    // Time 0 again, but the third draw of every generator.
    ASSERT_TRUE(push_x(*m, 0, readings[2]));
    EXPECT_EQ(m->root->last_probability(), expected[2]);
  }
}

TEST(StreamParticles, PendingParticlesLeaveTheVerdictOpen) {
  // x + u > 0 for a third of the particles at each sample: until the window closes, the others
  // are pending with no upper bound.
  const NoiseModel noise = make_uniform(0, 1.5).value();
  const std::uint64_t n = 300;
  StreamMonitor m =
      build("P >= 0.5 (eventually[0, 2](x > 0))", registry_of("x", noise), particles(n));
  const StreamVerdict open = push_x(m, 0, -1).value();
  EXPECT_FALSE(open.exact);
  EXPECT_EQ(open.lower, -kInf);
  EXPECT_EQ(open.upper, kInf);
  EXPECT_EQ(m.root->last_probability(), fractions_by_hand(noise, 7, n, {-1})[0]);
  EXPECT_LT(*m.root->last_probability(), 0.5);
  // The reading of 5 makes every particle's window hold.
  EXPECT_EQ(push_x(m, 1, 5)->value(), kInf);
  EXPECT_EQ(m.root->last_probability(), 1.0);
}

TEST(StreamParticles, AFailingParticleStopsTheStep) {
  StreamMonitor m =
      build("P >= 0.5 (x / y > 0)", registry_of("x", make_dirac(1).value()), particles(3));
  const NamedValue good[] = {{"x", 1}, {"y", 2}}, zero[] = {{"x", 1}, {"y", 0}};
  ASSERT_TRUE(push_sample(m, good, 0));
  auto failed = push_sample(m, zero, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::DivisionByZero);
  EXPECT_EQ(m.root->last_probability(), 1.0);
}

TEST(StreamParticles, ParticleCountsBeyondMemoryThrowInsteadOfAborting) {
  EXPECT_ANY_THROW((void)build_probabilistic_monitor(must_parse("P >= 0.5 (x > 0)"),
                                                     LiftingRegistry{}, particles(UINT64_MAX)));
}

}  // namespace
}  // namespace tolvar
