// The probabilistic stream node against the plain streaming monitor of the same formula: the
// time of one particle step without noise (goal: at most 1.5 times a plain step), with one
// Gaussian draw for each of x and y (goal: at most 1.5 times a plain step plus the two draws),
// and the cost of a sample at 1000 particles against 100 (goal: at most 12 times).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "formula/parser.hpp"
#include "monitor/probabilistic_monitor.hpp"
#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"
#include "per_sample.hpp"

namespace tolvar {
namespace {

constexpr std::size_t kSamples = 2000;  // per iteration
// The samples go on through a trace far longer than any run reads between two passes, so that
// no monitor sees a stretch of readings repeat: over a loop of 2000 samples fed again and again,
// the branch predictor learns a window's data-dependent branches in the plain monitor (its step
// on always[0, 10] costs about a third less), which no live stream, and no noisy particle,
// allows.
constexpr std::size_t kTraceLength = std::size_t{1} << 20;
constexpr const char* kBodies[] = {"x > 0.5 and y < 0.8", "always[0, 10](x > y)",
                                   "x > 0 until[0, 10] y > 0"};

LiftingRegistry noisy_registry() {
  LiftingRegistry registry;
  register_noise(registry, "x", make_gaussian(0, 0.1).value(), NoiseInteraction::Additive);
  register_noise(registry, "y", make_gaussian(0, 0.1).value(), NoiseInteraction::Additive);
  return registry;
}

// kSamples samples per iteration, each iteration going on along the trace from where the last
// one stopped; at the end of the trace it starts over, the times going on.
void feed(benchmark::State& state, StreamMonitor& monitor, std::int64_t items_per_sample) {
  const Trace& trace = per_sample::trace_of_size(kTraceLength);
  const std::vector<double>& x = *trace.lookup("x");
  const std::vector<double>& y = *trace.lookup("y");
  std::size_t at = 0;
  double start = 0;
  for (auto _ : state) {
    for (std::size_t k = at; k < at + kSamples; ++k) {
      const double values[] = {x[k], y[k]};
      benchmark::DoNotOptimize(push_packed(monitor, values, start + trace.times[k]));
    }
    at += kSamples;
    if (at + kSamples > kTraceLength) {
      at = 0;
      start += static_cast<double>(kTraceLength);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples) *
                          items_per_sample);
}

void BM_Plain(benchmark::State& state) {
  StreamMonitor monitor =
      compile_stream_monitor(parse_formula(kBodies[state.range(0)]).value()).value();
  feed(state, monitor, 1);
}

// Items are particle steps.
template <bool Noisy>
void BM_Particles(benchmark::State& state) {
  const Formula f =
      parse_formula(std::string("P >= 0.5 (") + kBodies[state.range(0)] + ")").value();
  SmcConfig config;
  config.samples = static_cast<std::uint64_t>(state.range(1));
  StreamMonitor monitor =
      build_probabilistic_monitor(f, Noisy ? noisy_registry() : LiftingRegistry{}, config).value();
  feed(state, monitor, state.range(1));
}

// Items are pairs of draws: the noise of one particle step.
void BM_DrawPairs(benchmark::State& state) {
  const NoiseModel gaussian = make_gaussian(0, 0.1).value();
  SampleRng rng = rng_from_seed(42);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kSamples; ++k) {
      benchmark::DoNotOptimize(sample_noise(gaussian, rng));
      benchmark::DoNotOptimize(sample_noise(gaussian, rng));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}

#define BODIES ->DenseRange(0, 2)
BENCHMARK(BM_Plain) BODIES;
BENCHMARK(BM_Particles<false>)->ArgsProduct({{0, 1, 2}, {100, 1000}});
BENCHMARK(BM_Particles<true>)->ArgsProduct({{0, 1, 2}, {100, 1000}});
BENCHMARK(BM_DrawPairs);

void print_ratios(const per_sample::Reporter& reporter) {
  auto get = [&](const std::string& name) { return reporter.per_sample(name); };
  const double draws = get("BM_DrawPairs");
  std::printf("\ntwo Gaussian draws: %.1f ns\n", draws);
  for (int b = 0; b < 3; ++b) {
    const std::string arg = std::to_string(b);
    const double plain = get("BM_Plain/" + arg);
    std::printf("%s: plain step %.1f ns\n", kBodies[b], plain);
    for (const char* n : {"100", "1000"}) {
      const double bare = get("BM_Particles<false>/" + arg + "/" + n);
      const double noisy = get("BM_Particles<true>/" + arg + "/" + n);
      std::printf(
          "  %5s particles: particle step %.1f ns = %.2f x plain (goal <= 1.5); with draws "
          "%.1f ns = %.2f x (1.5 plain + draws) (goal <= 1); draws %.0f%% of it\n",
          n, bare, bare / plain, noisy, noisy / (1.5 * plain + draws),
          100 * (noisy - bare) / noisy);
    }
    // Per particle step to per sample: 1000 particles against 100.
    const double scale =
        10 * get("BM_Particles<true>/" + arg + "/1000") / get("BM_Particles<true>/" + arg + "/100");
    std::printf("  a sample at 1000 particles / at 100: %.2f (goal <= 12)\n", scale);
  }
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) { return per_sample::run(argc, argv, tolvar::print_ratios); }
