// Drawing from the seeded generator: a Gaussian draw against a uniform draw (goal: at most 2),
// both as bare deviates and through noise models, and setting a generator up from a seed, its
// first refill included, against 64 uniform draws (goal: at most 1), all measured in the same
// run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"
#include "random/uniform.hpp"
#include "random/ziggurat.hpp"

namespace tolvar {
namespace {

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "baseline check failed: %s\n", what);
  std::exit(1);
}

// The draws are what they should be before any is timed: the seeded stream's first uniform,
// and a standard normal sample's mean and variance.
void check_draws() {
  SampleRng rng = rng_from_seed(42);
  if (next_f64(rng) != 0.6818961923066714) refuse("the stream of seed 42 changed");
  const NoiseModel gaussian = make_gaussian(0, 1).value();
  constexpr int n = 1000000;
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    const double z = sample_noise(gaussian, rng);
    sum += z, squares += z * z;
  }
  const double mean = sum / n, variance = squares / n - mean * mean;
  if (std::fabs(mean) > 5e-3 || std::fabs(variance - 1) > 7e-3)
    refuse("Gaussian draws are not standard normal");
}

void BM_Uniform(benchmark::State& state) {
  SampleRng rng = rng_from_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(next_f64(rng));
  state.SetItemsProcessed(state.iterations());
}

void BM_StandardNormal(benchmark::State& state) {
  SampleRng rng = rng_from_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(draw_standard_normal(rng));
  state.SetItemsProcessed(state.iterations());
}

// Through a model, as lifting and the checks draw.
void draw_from(benchmark::State& state, const NoiseModel& model) {
  SampleRng rng = rng_from_seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(sample_noise(model, rng));
  state.SetItemsProcessed(state.iterations());
}

void BM_GaussianNoise(benchmark::State& state) { draw_from(state, make_gaussian(0.5, 2).value()); }

void BM_UniformNoise(benchmark::State& state) { draw_from(state, make_uniform(-1, 2).value()); }

void BM_SeedAndFirstDraw(benchmark::State& state) {
  std::uint64_t seed = 0;
  for (auto _ : state) {
    SampleRng rng = rng_from_seed(seed++);
    benchmark::DoNotOptimize(next_f64(rng));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Uniform);
BENCHMARK(BM_StandardNormal);
BENCHMARK(BM_GaussianNoise);
BENCHMARK(BM_UniformNoise);
BENCHMARK(BM_SeedAndFirstDraw);

class PerItemReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps each benchmark's time per item: the median when runs are repeated
  // (--benchmark_repetitions), which a busy machine disturbs less than the mean.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) ns[run.run_name.function_name] = 1e9 / it->second.value;
    }
  }
  std::map<std::string, double> ns;
};

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
  using namespace tolvar;
  check_draws();
  benchmark::Initialize(&argc, argv);
  PerItemReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto get = [&](const char* name) {
    auto it = reporter.ns.find(name);
    return it == reporter.ns.end() ? NAN : it->second;
  };
  const double uniform = get("BM_Uniform");
  std::printf("\nstandard normal / uniform draw = %.2f (goal <= 2)\n",
              get("BM_StandardNormal") / uniform);
  std::printf(
      "Gaussian model draw / uniform draw = %.2f; / uniform model draw = %.2f "
      "(goal <= 2)\n",
      get("BM_GaussianNoise") / uniform, get("BM_GaussianNoise") / get("BM_UniformNoise"));
  std::printf("seed set-up and first draw / 64 uniform draws = %.2f (goal <= 1)\n",
              get("BM_SeedAndFirstDraw") / (64 * uniform));
  benchmark::Shutdown();
  return 0;
}
