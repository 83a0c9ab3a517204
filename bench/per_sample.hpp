#pragma once
// For the engine benchmarks that time an evaluation per sample of a long trace: the traces they
// share (times 0, 1, 2, ... and irregular values, the same on every run, made once per length)
// and a reporter that keeps each run's time per sample for the ratios printed after the table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "signal/trace.hpp"

namespace per_sample {

// x irregular in [-1, 1]; y a slow wave plus half of x.
inline tolvar::Trace make_trace(std::size_t n) {
  tolvar::Trace trace = tolvar::indexed_trace(n);
  std::vector<double> x(n), y(n);
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    x[i] = static_cast<double>(state % 2001) / 1000.0 - 1.0;
    y[i] = std::sin(0.001 * static_cast<double>(i)) + x[i] * 0.5;
  }
  (void)tolvar::add_signal(trace, "x", std::move(x));
  (void)tolvar::add_signal(trace, "y", std::move(y));
  return trace;
}

inline const tolvar::Trace& trace_of_size(std::size_t n) {
  static std::map<std::size_t, tolvar::Trace> traces;
  auto it = traces.find(n);
  if (it == traces.end()) it = traces.emplace(n, make_trace(n)).first;
  return it->second;
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) nanoseconds_[run.benchmark_name()] = 1e9 / it->second.value;
    }
  }
  // The run's time per sample in nanoseconds, NaN for a run that did not report one.
  double per_sample(const std::string& name) const {
    auto it = nanoseconds_.find(name);
    return it == nanoseconds_.end() ? NAN : it->second;
  }

 private:
  std::map<std::string, double> nanoseconds_;
};

// Runs the benchmarks the command line selects, then `print_ratios(reporter)`.
template <class PrintRatios>
int run(int argc, char** argv, PrintRatios print_ratios) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace per_sample
