// The reverse-mode gradient of smooth robustness against the smooth value alone, over traces of
// 1e3, 1e4 and 1e5 samples and a formula of bounded windows: the gradient should cost a small
// multiple of the value (goal: at most 5), and both should grow linearly with the trace.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "per_sample.hpp"
#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"

namespace tolvar {
namespace {

// Windows of 11 and 6 samples at unit spacing, connectives on both sides of them.
constexpr const char* kSpec =
    "always[0, 10]((x > 0 and eventually[0, 5](y < 0.5)) or not (x * y > 1))";
constexpr double kTemperature = 10;

using per_sample::trace_of_size;

const Formula& spec() {
  static const Formula formula = parse_formula(kSpec).value();
  return formula;
}

double value_of(const Trace& trace) {
  return smooth_robustness_value(*spec(), trace, SoftKind::LogSumExp, kTemperature).value();
}

// The gradient against central differences at the samples the first value reads.
void check_gradient(const Trace& trace) {
  const SmoothValueAndGradient got =
      smooth_value_and_gradient(*spec(), trace, {kTemperature}).value();
  if (got.value != value_of(trace)) {
    std::fprintf(stderr, "baseline check failed: the value differs\n");
    std::exit(1);
  }
  Trace nudged = trace;
  for (auto& [name, values] : nudged.signals)
    for (std::size_t i = 0; i < 17 && i < values.size(); ++i) {
      const double at = values[i];
      values[i] = at + 1e-6;
      const double ahead = value_of(nudged);
      values[i] = at - 1e-6;
      const double behind = value_of(nudged);
      values[i] = at;
      if (std::fabs(got.gradients.at(name)[i] - (ahead - behind) / 2e-6) > 1e-5) {
        std::fprintf(stderr, "baseline check failed: %s at %zu differs from central differences\n",
                     name.c_str(), i);
        std::exit(1);
      }
    }
}

void BM_SmoothValue(benchmark::State& state) {
  const Trace& trace = trace_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(value_of(trace));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trace.length()));
}

void BM_SmoothGradient(benchmark::State& state) {
  const Trace& trace = trace_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto result = smooth_value_and_gradient(*spec(), trace, {kTemperature});
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trace.length()));
}

#define TRACE_LENGTHS ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_SmoothValue) TRACE_LENGTHS;
BENCHMARK(BM_SmoothGradient) TRACE_LENGTHS;

void print_ratios(const per_sample::Reporter& reporter) {
  auto get = [&](const std::string& name) { return reporter.per_sample(name); };
  std::printf("\n%-8s %14s %14s %18s\n", "samples", "value ns/smp", "gradient ns/smp",
              "gradient / value");
  for (const char* n : {"1000", "10000", "100000"}) {
    const double value = get(std::string("BM_SmoothValue/") + n);
    const double gradient = get(std::string("BM_SmoothGradient/") + n);
    std::printf("%-8s %14.1f %14.1f %18.2f (goal <= 5)\n", n, value, gradient, gradient / value);
  }
  std::printf("per-sample growth 1e5 / 1e3: value %.2f, gradient %.2f (linear: ~1)\n",
              get("BM_SmoothValue/100000") / get("BM_SmoothValue/1000"),
              get("BM_SmoothGradient/100000") / get("BM_SmoothGradient/1000"));
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
  using namespace tolvar;
  for (std::size_t n : {1000, 10000, 100000}) check_gradient(trace_of_size(n));
  return per_sample::run(argc, argv, print_ratios);
}
