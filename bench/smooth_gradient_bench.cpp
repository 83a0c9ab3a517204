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
#include "synthesis/autodiff/smooth_gradient.hpp"
#include "synthesis/smooth/smooth_robustness.hpp"

namespace tolvar {
namespace {

// Windows of 11 and 6 samples at unit spacing, connectives on both sides of them.
constexpr const char* kSpec =
    "always[0, 10]((x > 0 and eventually[0, 5](y < 0.5)) or not (x * y > 1))";
constexpr double kTemperature = 10;

// Times 0, 1, 2, ... and irregular values in [-1, 1], the same on every run.
Trace bench_trace(std::size_t n) {
  Trace trace = indexed_trace(n);
  std::vector<double> x(n), y(n);
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    x[i] = static_cast<double>(state % 2001) / 1000.0 - 1.0;
    y[i] = std::sin(0.001 * static_cast<double>(i)) + x[i] * 0.5;
  }
  (void)add_signal(trace, "x", std::move(x));
  (void)add_signal(trace, "y", std::move(y));
  return trace;
}

const Trace& trace_of_size(std::size_t n) {
  static std::map<std::size_t, Trace> traces;
  auto it = traces.find(n);
  if (it == traces.end()) it = traces.emplace(n, bench_trace(n)).first;
  return it->second;
}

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) per_sample[run.benchmark_name()] = 1e9 / it->second.value;
    }
  }
  std::map<std::string, double> per_sample;  // nanoseconds
};

void print_ratios(const std::map<std::string, double>& ns) {
  auto get = [&](const std::string& name) {
    auto it = ns.find(name);
    return it == ns.end() ? NAN : it->second;
  };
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
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter.per_sample);
  benchmark::Shutdown();
  return 0;
}
