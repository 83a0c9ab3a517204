// Dense-time robustness per sample: always, eventually and until over [0, w] on traces of 10^4 to
// 10^6 samples. Every case first checks its dense samples against discrete robustness (the two
// agree where the window ends fall on samples inside the trace and the predicates are linear
// inequalities), then reports its time per sample and its ratio to the discrete evaluation of
// the same formula on the same trace, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "formula/parser.hpp"
#include "semantics/dense/robustness.hpp"
#include "semantics/discrete/robustness.hpp"

namespace tolvar {
namespace {

Trace sample_trace(std::size_t n) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> value(-5, 5);
  std::vector<double> times(n), x(n), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    times[i] = static_cast<double>(i);
    x[i] = value(rng);
    y[i] = value(rng);
  }
  return build_trace(std::move(times), {{"x", std::move(x)}, {"y", std::move(y)}}).value();
}

// The formula with W replaced by the window width, or by an unbounded window when width < 0.
Formula formula_of(std::string shape, long width) {
  std::size_t at = shape.find("W");
  shape.replace(at, 1, width < 0 ? "inf" : std::to_string(width));
  return parse_formula(shape).value();
}

double seconds_of(auto&& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A baseline's time: the best of three runs, so that a cold first run does not skew the ratio.
double baseline_seconds(auto&& run) {
  double best = seconds_of(run);
  for (int k = 0; k < 2; ++k) best = std::min(best, seconds_of(run));
  return best;
}

void dense_per_sample(benchmark::State& state, const char* shape) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const long width = state.range(1);
  const Trace trace = sample_trace(n);
  const Formula f = formula_of(shape, width);

  std::vector<double> discrete;
  const double discrete_seconds = baseline_seconds(
      [&] { discrete = evaluate_discrete(*f, trace.times, trace.signals).value(); });
  const std::vector<double> dense = dense_robustness_samples(*f, trace).value();
  const double reach = width < 0 ? 0 : static_cast<double>(width);
  for (std::size_t i = 0; i < n && trace.times[i] + reach <= trace.times.back(); ++i) {
    if (dense[i] != discrete[i]) {
      state.SkipWithError(("dense and discrete differ at sample " + std::to_string(i)).c_str());
      return;
    }
  }

  double dense_seconds = 0;
  for (auto _ : state) {
    dense_seconds += seconds_of([&] {
      auto samples = dense_robustness_samples(*f, trace);
      benchmark::DoNotOptimize(samples);
    });
  }
  const double per_run = dense_seconds / static_cast<double>(state.iterations());
  state.counters["ns_per_sample"] = per_run * 1e9 / static_cast<double>(n);
  state.counters["vs_discrete"] = per_run / discrete_seconds;
}

void sizes_and_widths(benchmark::internal::Benchmark* b, std::initializer_list<long> widths) {
  for (long n : {10'000, 100'000, 1'000'000})
    for (long w : widths) b->Args({n, w});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(dense_per_sample, always, "always[0, W](x > 0)")
    ->Apply([](auto* b) { sizes_and_widths(b, {10, 1000, -1}); });
BENCHMARK_CAPTURE(dense_per_sample, eventually, "eventually[0, W](x > 0)")
    ->Apply([](auto* b) { sizes_and_widths(b, {10, 1000, -1}); });
BENCHMARK_CAPTURE(dense_per_sample, until, "(x > -10) until[0, W] (y > 0)")
    ->Apply([](auto* b) { sizes_and_widths(b, {10, 1000, -1}); });

// The direct scan of every until window against the range folds that replace it: the scan's
// time per sample grows with the window, so with an unbounded window it grows with the trace.
// The folds' result is the baseline it is checked against; the ratio is scan over folds.
void until_scan_per_sample(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const long width = state.range(1);
  const Trace trace = sample_trace(n);
  const Formula f = formula_of("(x > -10) until[0, W] (y > 0)", width);
  const PwlSignal left = dense_robustness(*f->left, trace.times, trace.signals).value();
  const PwlSignal right = dense_robustness(*f->right, trace.times, trace.signals).value();

  PwlSignal folded;
  double fold_seconds = baseline_seconds([&] { folded = dense_until(left, right, f->interval); });
  const PwlSignal scanned = dense_until_by_scan(left, right, f->interval);
  if (scanned.times != folded.times || scanned.values != folded.values) {
    state.SkipWithError("the scan and the range folds differ");
    return;
  }
  double scan_seconds = 0;
  for (auto _ : state) {
    scan_seconds += seconds_of([&] {
      auto out = dense_until_by_scan(left, right, f->interval);
      benchmark::DoNotOptimize(out);
    });
  }
  const double per_run = scan_seconds / static_cast<double>(state.iterations());
  state.counters["ns_per_sample"] = per_run * 1e9 / static_cast<double>(n);
  state.counters["vs_folds"] = per_run / fold_seconds;
}

BENCHMARK(until_scan_per_sample)
    ->Args({10'000, 10})
    ->Args({100'000, 10})
    ->Args({1'000'000, 10})
    ->Args({10'000, 1000})
    ->Args({100'000, 1000})
    ->Args({10'000, -1})
    ->Args({30'000, -1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolvar

BENCHMARK_MAIN();
