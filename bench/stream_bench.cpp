// Streaming monitors fed 10^6 samples one at a time: the per-sample cost of the window, until
// and since nodes for windows of 10, 10^3 and 10^5 samples, against a bare predicate. Every
// verdict is first checked against the offline discrete robustness.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/stream_monitor.hpp"
#include "per_sample.hpp"
#include "semantics/discrete/robustness.hpp"

namespace tolvar {
namespace {

// The trace of 10^6 samples that both the offline check and every timed run read, made once and
// then shared through per_sample::trace_of_size.
constexpr std::size_t kSamples = 1'000'000;
constexpr long kWidths[] = {10, 1000, 100000};

Formula positive(const char* name) {
  return make_predicate(make_variable(name), Comparison::Greater, make_literal(0)).value();
}

// A window of `width` samples at unit spacing: [0, width - 1].
Formula formula_of(FormulaKind kind, long width) {
  // At unit spacing, width 10 gives [0, 9], which covers samples k through k + 9, so 10 samples in
  // all.
  const Interval interval{0, static_cast<double>(width - 1)};
  switch (kind) {
    case FormulaKind::Until:
    case FormulaKind::Since:
      return make_temporal_binary(kind, interval, positive("x"), positive("y")).value();
    case FormulaKind::Always:
    case FormulaKind::Eventually:
    case FormulaKind::Historically:
    case FormulaKind::Once:
      return make_temporal(kind, interval, positive("x")).value();
    case FormulaKind::Predicate:
    case FormulaKind::Not:
    case FormulaKind::And:
    case FormulaKind::Or:
    case FormulaKind::Implies:
    case FormulaKind::Next:
    case FormulaKind::Probabilistic:
      // Kinds without a window fall out of the switch to the bare predicate below.
      break;  // timed as a bare predicate
  }
  return positive("x");
}

[[noreturn]] void refuse(const std::string& what) {
  std::fprintf(stderr, "baseline check failed: %s\n", what.c_str());
  std::exit(1);
}

// Feeds the whole trace, sample by sample in symbol order (x, then y).
template <class Verdict>
void feed(StreamMonitor& monitor, const Trace& trace, Verdict verdict) {
  const std::vector<double>& x = *trace.lookup("x");
  const std::vector<double>& y = *trace.lookup("y");
  for (std::size_t k = 0; k < trace.length(); ++k) {
    // The values go in the order x, then y, as push_packed takes them.
    const double values[] = {x[k], y[k]};
    verdict(k, push_packed(monitor, values, trace.times[k]));
  }
}

// Every exact verdict equals the offline value of the sample it reports on, and every verdict
// from the first complete window on is exact.
void check_against_offline(FormulaKind kind, long width, const Trace& trace) {
  const Formula f = formula_of(kind, width);
  const std::vector<double> offline = evaluate_discrete(*f, trace.times, trace.signals).value();
  // Future operators need readings ahead of the sample they judge, so a verdict for sample k
  // arrives only after width - 1 more pushes. For example, at width 10 the verdict returned at k =
  // 9 is for sample 0. Historically, Once and Since judge the sample just pushed, so their lag is
  // 0.
  const bool future =
      kind == FormulaKind::Always || kind == FormulaKind::Eventually || kind == FormulaKind::Until;
  const std::size_t lag = future ? static_cast<std::size_t>(width - 1) : 0;
  StreamMonitor monitor = compile_stream_monitor(f).value();
  feed(monitor, trace, [&](std::size_t k, const Result<StreamVerdict>& v) {
    if (!v) refuse(v.error().message());
    // Exactness must switch on at k = lag exactly. Because of the short circuit, offline[k - lag]
    // is read only once k >= lag, so the index never wraps below zero.
    if (v->exact != (k >= lag) || (v->exact && v->value() != offline[k - lag]))
      refuse("a verdict of " + std::to_string(int(kind)) + " at width " + std::to_string(width) +
             " differs from the offline value at sample " + std::to_string(k));
  });
}

void run_stream(benchmark::State& state, FormulaKind kind) {
  const Trace& trace = per_sample::trace_of_size(kSamples);
  const Formula f = formula_of(kind, state.range(0));
  for (auto _ : state) {
    // Compiling inside the loop gives each iteration a monitor with no readings yet. The compile
    // is timed along with the 10^6 pushes.
    StreamMonitor monitor = compile_stream_monitor(f).value();
    feed(monitor, trace,
         [](std::size_t, const Result<StreamVerdict>& v) { benchmark::DoNotOptimize(v); });
  }
  // Items are samples, so the reporter's time per item is nanoseconds per sample.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}

// The kind in the template argument shows up in the run name, for example
// "BM_Stream<FormulaKind::Always>/10". print_ratios looks runs up by these names.
template <FormulaKind kind>
void BM_Stream(benchmark::State& state) {
  run_stream(state, kind);
}

#define WIDTHS ->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)
// formula_of ignores the width for Predicate, so Arg(1) only supplies the "/1" suffix that
// print_ratios reads.
BENCHMARK(BM_Stream<FormulaKind::Predicate>)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream<FormulaKind::Always>) WIDTHS;
BENCHMARK(BM_Stream<FormulaKind::Eventually>) WIDTHS;
BENCHMARK(BM_Stream<FormulaKind::Historically>) WIDTHS;
BENCHMARK(BM_Stream<FormulaKind::Once>) WIDTHS;
BENCHMARK(BM_Stream<FormulaKind::Until>) WIDTHS;
BENCHMARK(BM_Stream<FormulaKind::Since>) WIDTHS;

void print_ratios(const per_sample::Reporter& reporter) {
  auto get = [&](const std::string& name) { return reporter.per_sample(name); };
  const double predicate = get("BM_Stream<FormulaKind::Predicate>/1");
  // 1e3 divided by nanoseconds per sample gives million samples per second: 5 ns gives 200.
  std::printf("\nper-sample time: x > 0 alone %.1f ns (%.1f million samples per second)\n",
              predicate, 1e3 / predicate);
  for (const char* op : {"Always", "Eventually", "Historically", "Once", "Until", "Since"}) {
    const std::string base = std::string("BM_Stream<FormulaKind::") + op + ">/";
    // A run that was filtered out or failed gives NaN, so its ratios print as nan.
    const double w10 = get(base + "10"), w1k = get(base + "1000"), w100k = get(base + "100000");
    std::printf(
        "%-12s width 1e5 / width 10 = %.2f, 1e3 / 10 = %.2f (goal <= 1.5); "
        "vs x > 0: %.2f, %.2f, %.2f; %.1f, %.1f, %.1f million samples per second\n",
        op, w100k / w10, w1k / w10, w10 / predicate, w1k / predicate, w100k / predicate, 1e3 / w10,
        1e3 / w1k, 1e3 / w100k);
  }
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
  using namespace tolvar;
  const Trace& trace = per_sample::trace_of_size(kSamples);
  // Every windowed kind is checked at every width before anything is timed; a mismatch exits with
  // status 1, so no benchmark runs.
  for (FormulaKind kind : {FormulaKind::Always, FormulaKind::Eventually, FormulaKind::Historically,
                           FormulaKind::Once, FormulaKind::Until, FormulaKind::Since})
    for (long width : kWidths) check_against_offline(kind, width, trace);

  return per_sample::run(argc, argv, print_ratios);
}
