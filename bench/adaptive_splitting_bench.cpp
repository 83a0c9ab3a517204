// Rare-event estimation: adaptive splitting of a probability near 1e-6 with 1000 particles
// against plain sampling at the same relative error (goal: splitting at least 100 times
// cheaper), and the time per particle-step from 256 to 4096 particles (goal: flat). The model
// is a Gaussian walk of 32 steps that ends as a standard normal; the event is its end point
// beyond 4.75, probability Q(4.75) = 1.017e-6. The splitting estimates are checked against that
// value before anything is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fmt/format.h"
#include "formula/parser.hpp"
#include "noise/noise_checks.hpp"
#include "random/sample_rng.hpp"
#include "semantics/discrete/robustness.hpp"
#include "stats/adaptive_splitting.hpp"
#include "stochastic/simulate.hpp"

namespace tolvar {
namespace {

constexpr std::uint64_t kSteps = 32, kParticles = 1000;
constexpr double kLevel = 4.75;
const double kSigma = 1 / std::sqrt(double(kSteps));
const double kProbability = 0.5 * std::erfc(kLevel / std::sqrt(2.0));

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "baseline check failed: %s\n", what);
  std::exit(1);
}

SimExpr op(SimExprKind kind, SimExpr a, SimExpr b) {
  return make_sim_arithmetic(kind, std::move(a), std::move(b)).value();
}

// The walk s and r, the steps still to come.
const StochasticSystem& walk() {
  static const StochasticSystem system = [] {
    const SimModel model =
        make_sim_model({"s", "r"}, 1, kSteps, {make_sim_const(0), make_sim_const(kSteps)},
                       {op(SimExprKind::Add, make_sim_prev(0),
                           op(SimExprKind::Mul, make_sim_const(kSigma), make_sim_noise(0))),
                        op(SimExprKind::Sub, make_sim_prev(1), make_sim_const(1))},
                       {make_gaussian(0, 1).value()})
            .value();
    return stochastic_system_from_model(model).value();
  }();
  return system;
}

// Violated when the walk ends at or above the level; the body's score orders states as the
// probability of ending there does.
const Formula& formula() {
  static const Formula f =
      parse_formula(fmt::format("P >= 0.99 (always (exp(({} - s) / sqrt(r * {} + 1e-300)) > 0))",
                                kLevel, kSigma * kSigma))
          .value();
  return f;
}

SplittingEstimate estimate(std::uint64_t particles, std::uint64_t seed) {
  return run_adaptive_splitting(*formula(), walk(), {particles, 0.0, seed}).value();
}

// The relative error of the 1000-particle estimate, measured over seeds; the estimates must
// average to the closed form within four standard errors.
double measured_relative_error() {
  constexpr int kSeeds = 40;
  double sum = 0, squares = 0;
  for (int seed = 0; seed < kSeeds; ++seed) {
    const double ratio = estimate(kParticles, 5000 + seed).violation_probability / kProbability;
    sum += ratio, squares += ratio * ratio;
  }
  const double mean = sum / kSeeds;
  const double spread = std::sqrt((squares - kSeeds * mean * mean) / (kSeeds - 1));
  if (std::fabs(mean - 1) > 4 * spread / std::sqrt(kSeeds))
    refuse("splitting estimates do not average to the normal tail");
  return spread;
}

// Plain sampling draws the whole trajectory and judges it once, as the sampling checks do.
bool plain_sample_violates(std::uint64_t seed) {
  SampleRng rng = rng_from_seed(seed);
  SampleRngSource source(rng);
  const Trace trace = simulate_system(walk(), source).value();
  return !(discrete_robustness(*formula()->left, trace).value() >= 0);
}

void BM_Splitting(benchmark::State& state) {
  const auto particles = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t seed = 1, steps = 0;
  for (auto _ : state) steps += estimate(particles, seed++).simulations;
  state.counters["particle_steps"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
}

void BM_PlainSample(benchmark::State& state) {
  std::uint64_t seed = 1, violations = 0;
  for (auto _ : state) violations += plain_sample_violates(seed++);
  benchmark::DoNotOptimize(violations);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Splitting)->RangeMultiplier(2)->Range(256, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Splitting)->Arg(kParticles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSample);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      ms[run.benchmark_name()] = run.GetAdjustedRealTime();
      for (const auto& [name, counter] : run.counters)
        counters[run.benchmark_name()][name] = counter;
    }
  }
  std::map<std::string, double> ms;
  std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
  using namespace tolvar;
  const double relative_error = measured_relative_error();
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\ntime per particle-step (ns):");
  double lowest = INFINITY, highest = 0;
  for (int n = 256; n <= 4096; n *= 2) {
    const double ns = 1e9 / reporter.counters[fmt::format("BM_Splitting/{}", n)]["particle_steps"];
    lowest = std::min(lowest, ns), highest = std::max(highest, ns);
    std::printf(" N=%d %.0f", n, ns);
  }
  std::printf("\nlargest / smallest = %.2f (goal: flat)\n", highest / lowest);

  const double splitting_ms = reporter.ms[fmt::format("BM_Splitting/{}", kParticles)];
  const double plain_ns = reporter.counters["BM_PlainSample"]["items_per_second"];
  // Plain sampling reaches relative error e with (1 - p) / (p e^2) samples.
  const double samples = (1 - kProbability) / (kProbability * relative_error * relative_error);
  const double plain_ms = samples / plain_ns * 1e3;
  std::printf("splitting, p = %.3g, N = %llu: %.1f ms, relative error %.3f\n", kProbability,
              static_cast<unsigned long long>(kParticles), splitting_ms, relative_error);
  std::printf("plain sampling at that relative error: %.3g samples, %.0f ms\n", samples, plain_ms);
  std::printf("plain sampling / splitting = %.0f (goal >= 100)\n", plain_ms / splitting_ms);
  benchmark::Shutdown();
  return 0;
}
