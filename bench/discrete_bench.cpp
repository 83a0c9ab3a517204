// Discrete robustness over long traces: the per-sample cost of the window operators against a
// bare predicate, for narrow and wide windows, and the linear cost of unbounded until and since.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "per_sample.hpp"
#include "semantics/discrete/robustness.hpp"
#include "semantics/discrete/until_since.hpp"

namespace tolvar {
namespace {

// One million samples; at 8 bytes a double, each column takes about 8 MB.
constexpr std::size_t kSamples = 1'000'000;

using per_sample::trace_of_size;

Formula positive(const char* name) {
  return make_predicate(make_variable(name), Comparison::Greater, make_literal(0)).value();
}

Formula windowed(FormulaKind kind, std::size_t width) {
  // The existing note on width assumes width >= 1; width 10 gives [0, 9], the samples i through i
  // + 9.
  Interval interval{0, static_cast<double>(width - 1)};  // width samples at unit spacing
  return make_temporal(kind, interval, positive("x")).value();
}

// Interval{} carries no upper bound, which check_against_definition reads as an infinite reach.
Formula unbounded(FormulaKind kind) {
  return make_temporal_binary(kind, Interval{}, positive("x"), positive("y")).value();
}

Formula bounded(FormulaKind kind, std::size_t width) {
  Interval interval{0, static_cast<double>(width - 1)};
  return make_temporal_binary(kind, interval, positive("x"), positive("y")).value();
}

// Exits with status 1 from inside main's checks, before benchmark initialization, so no timing is
// reported for a wrong operator.
[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "baseline check failed: %s\n", what);
  std::exit(1);
}

// Checks the fast result against the operator's definition at a spread of samples.
void check_against_definition(FormulaKind kind, const Formula& f, const Trace& trace) {
  std::vector<double> got = evaluate_discrete(*f, trace.times, trace.signals).value();
  const std::vector<double>& x = *trace.lookup("x");
  const std::vector<double>& y = *trace.lookup("y");
  const std::size_t n = trace.length();
  // The stride is n / 97 + 1: for 1e6 samples it is 10310, giving starts 0, 10310, … 989760, 97 in
  // all.
  for (std::size_t i = 0; i < n; i += n / 97 + 1) {
    double expected;
    if (kind == FormulaKind::Until || kind == FormulaKind::Since) {
      // max over witnesses j of min(y_j, min of x from i up to j, j excluded), walked from i;
      // since mirrors it, walking back.
      if (i > 2000) break;
      expected = -INFINITY;
      double g = INFINITY;
      bool until = kind == FormulaKind::Until;
      // A missing upper bound becomes infinity, so the walk runs to the trace's end (until) or its
      // start (since).
      double b = f->interval.upper ? *f->interval.upper : INFINITY;
      // For since, decrementing j past 0 wraps to the largest size_t, which fails j < n and ends
      // the walk.
      for (std::size_t j = i; j < n && std::fabs(double(j) - double(i)) <= b; until ? ++j : --j) {
        // g is the running minimum of x strictly before j in walk order. For x = {3, 1}, y = {0,
        // 5} from i = 0: j = 0 gives min(inf, 0) = 0, j = 1 gives min(3, 5) = 3, so the expected
        // value is 3.
        if (j != i) g = std::min(g, x[until ? j - 1 : j + 1]);
        expected = std::max(expected, std::min(g, y[j]));
      }
    } else {
      const FormulaNode& node = *f;
      bool past = kind == FormulaKind::Historically || kind == FormulaKind::Once;
      bool is_min = kind == FormulaKind::Always || kind == FormulaKind::Historically;
      double b = *node.interval.upper;
      // Past operators look back over [i - b, i], future ones forward over [i, i + b]; loop bounds
      // clamp the range to the trace.
      double lo = past ? static_cast<double>(i) - b : static_cast<double>(i);
      double hi = past ? static_cast<double>(i) : static_cast<double>(i) + b;
      expected = is_min ? INFINITY : -INFINITY;
      // Once with b = 9 at i = 3: lo = -6 clamps to 0 and hi = 3, so samples 0..3 are folded.
      for (std::size_t j = lo < 0 ? 0 : static_cast<std::size_t>(lo); j <= hi && j < n; ++j)
        expected = is_min ? std::min(expected, x[j]) : std::max(expected, x[j]);
    }
    // Min and max return one of their inputs, so an exact comparison is expected to hold without
    // tolerance.
    if (got[i] != expected) refuse("an operator differs from its definition");
  }
}

void evaluate_all(benchmark::State& state, const Formula& f, const Trace& trace) {
  for (auto _ : state) {
    auto values = evaluate_discrete(*f, trace.times, trace.signals);
    benchmark::DoNotOptimize(values);
  }
  // Counting one item per sample turns the reported rate into samples per second, the unit the
  // ratios divide.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trace.length()));
}

void BM_Predicate(benchmark::State& state) {
  // The bare predicate is the per-sample floor every operator's ratio is taken against.
  evaluate_all(state, positive("x"), trace_of_size(kSamples));
}

template <FormulaKind kind>
void BM_Window(benchmark::State& state) {
  const Trace& trace = trace_of_size(kSamples);
  // range(0) is the window width here; the trace stays at kSamples.
  Formula f = windowed(kind, static_cast<std::size_t>(state.range(0)));
  evaluate_all(state, f, trace);
}

template <FormulaKind kind>
void BM_Unbounded(benchmark::State& state) {
  // range(0) is the trace length, so per-sample times at different lengths show whether the cost
  // is linear.
  const Trace& trace = trace_of_size(static_cast<std::size_t>(state.range(0)));
  evaluate_all(state, unbounded(kind), trace);
}

template <FormulaKind kind>
void BM_Bounded(benchmark::State& state) {
  evaluate_all(state, bounded(kind, static_cast<std::size_t>(state.range(0))),
               trace_of_size(kSamples));
}

// The until and since kernels alone over columns made once: their cost per sample without the
// page faults that fresh columns of 8 MB and more bring.
template <FormulaKind kind>
void BM_UnboundedKernel(benchmark::State& state) {
  const Trace& trace = trace_of_size(static_cast<std::size_t>(state.range(0)));
  const std::vector<double>& phi = *trace.lookup("x");
  const std::vector<double>& psi = *trace.lookup("y");
  // The output buffer is allocated once outside the timed loop, so only the kernel's own passes
  // are timed.
  std::vector<double> out(trace.length());
  for (auto _ : state) {
    if (kind == FormulaKind::Until)
      until_robustness(phi, psi, trace.times, Interval{}, out);
    else
      since_robustness(phi, psi, trace.times, Interval{}, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(trace.length()));
}

// Registered names become e.g. "BM_Window<FormulaKind::Always>/10", the strings print_ratios
// rebuilds.
#define WINDOW_WIDTHS ->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Predicate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window<FormulaKind::Always>) WINDOW_WIDTHS;
BENCHMARK(BM_Window<FormulaKind::Eventually>) WINDOW_WIDTHS;
BENCHMARK(BM_Window<FormulaKind::Historically>) WINDOW_WIDTHS;
BENCHMARK(BM_Window<FormulaKind::Once>) WINDOW_WIDTHS;
#define TRACE_LENGTHS ->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)
// Bounded until and since take window widths, not trace lengths, as their argument.
BENCHMARK(BM_Bounded<FormulaKind::Until>) WINDOW_WIDTHS;
BENCHMARK(BM_Bounded<FormulaKind::Since>) WINDOW_WIDTHS;
BENCHMARK(BM_Unbounded<FormulaKind::Until>) TRACE_LENGTHS;
BENCHMARK(BM_Unbounded<FormulaKind::Since>) TRACE_LENGTHS;
BENCHMARK(BM_UnboundedKernel<FormulaKind::Until>) TRACE_LENGTHS;
BENCHMARK(BM_UnboundedKernel<FormulaKind::Since>) TRACE_LENGTHS;

void print_ratios(const per_sample::Reporter& reporter) {
  // Each lookup name must match a registered benchmark exactly: the template name, a slash, then
  // the argument.
  auto get = [&](const std::string& name) { return reporter.per_sample(name); };
  const double predicate = get("BM_Predicate");
  std::printf("\nper-sample ratios (time per sample / time per sample)\n");
  for (const char* op : {"Always", "Eventually", "Historically", "Once"}) {
    std::string base = std::string("BM_Window<FormulaKind::") + op + ">/";
    // width 1e5 / width 10 near 1 means the cost per sample does not grow with the window.
    double w10 = get(base + "10"), w1k = get(base + "1000"), w100k = get(base + "100000");
    std::printf(
        "%-12s width 1e5 / width 10 = %.2f (goal <= 1.5); vs x > 0: %.2f, %.2f, %.2f "
        "(goal <= 4)\n",
        op, w100k / w10, w10 / predicate, w1k / predicate, w100k / predicate);
  }
  for (const char* op : {"Until", "Since"}) {
    std::string base = std::string("BM_Bounded<FormulaKind::") + op + ">/";
    std::printf("%-12s [0, w]: width 1e5 / width 10 = %.2f; vs x > 0: %.2f, %.2f, %.2f\n", op,
                get(base + "100000") / get(base + "10"), get(base + "10") / predicate,
                get(base + "1000") / predicate, get(base + "100000") / predicate);
  }
  for (const char* op : {"Until", "Since"}) {
    std::string base = std::string("BM_Unbounded<FormulaKind::") + op + ">/";
    // 1e5 samples fit in the caches, 1e6 and 4e6 do not: the second ratio compares like with like.
    std::printf(
        "%-12s unbounded, per sample: 1e6 / 1e5 samples = %.2f, 4e6 / 1e6 samples = %.2f "
        "(linear: ~1); vs x > 0 at 1e6: %.2f\n",
        op, get(base + "1000000") / get(base + "100000"),
        get(base + "4000000") / get(base + "1000000"), get(base + "1000000") / predicate);
    base = std::string("BM_UnboundedKernel<FormulaKind::") + op + ">/";
    std::printf(
        "%-12s kernel alone, per sample: 1e6 / 1e5 samples = %.2f, "
        "4e6 / 1e6 samples = %.2f\n",
        op, get(base + "1000000") / get(base + "100000"),
        get(base + "4000000") / get(base + "1000000"));
  }
}

}  // namespace
}  // namespace tolvar

int main(int argc, char** argv) {
  using namespace tolvar;
  // The same 1e6-sample trace used by the window benchmarks is checked, so the checks cover the
  // data that is timed.
  const Trace& trace = trace_of_size(kSamples);
  for (FormulaKind kind :
       {FormulaKind::Always, FormulaKind::Eventually, FormulaKind::Historically, FormulaKind::Once})
    for (std::size_t width : {10, 1000, 100000})
      check_against_definition(kind, windowed(kind, width), trace);
  // Unbounded and each bounded width are checked for both until and since before any timing
  // starts.
  for (FormulaKind kind : {FormulaKind::Until, FormulaKind::Since}) {
    check_against_definition(kind, unbounded(kind), trace);
    for (std::size_t width : {10, 1000, 100000})
      check_against_definition(kind, bounded(kind, width), trace);
  }

  // Benchmarks run only after every definition check has passed; print_ratios is passed in to
  // print from the collected results.
  return per_sample::run(argc, argv, print_ratios);
}
