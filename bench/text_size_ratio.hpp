#pragma once
// For the benchmarks that run one pass over a text at 64 KiB and at 1 MiB: each run reports the
// bytes it processed, and after the table every case gets its time per byte at 1 MiB over its
// time per byte at 64 KiB (near 1 when the pass is linear in the text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace text_size_ratio {

inline constexpr long kSmallText = 64 << 10;
inline constexpr long kLargeText = 1 << 20;

// The text sizes of a case, passed as its argument: BENCHMARK(f)->Apply(at_both_sizes).
inline void at_both_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(kSmallText)->Arg(kLargeText)->Unit(benchmark::kMillisecond);
}

// Keeps each run's time per byte, from the bytes it reported with SetBytesProcessed.
class PerByteReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns_per_byte;  // by benchmark name
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) ns_per_byte[run.benchmark_name()] = 1e9 / it->second.value;
    }
  }
};

// Runs the benchmarks the command line selects, then prints the ratio of each case.
inline void run_and_print_ratios(int argc, char** argv, std::initializer_list<const char*> cases) {
  benchmark::Initialize(&argc, argv);
  PerByteReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : cases) {
    auto small = reporter.ns_per_byte.find(name + ("/" + std::to_string(kSmallText)));
    auto large = reporter.ns_per_byte.find(name + ("/" + std::to_string(kLargeText)));
    if (small != reporter.ns_per_byte.end() && large != reporter.ns_per_byte.end())
      std::printf("%s: time per byte at 1 MiB / at 64 KiB = %.2f\n", name,
                  large->second / small->second);
  }
  benchmark::Shutdown();
}

}  // namespace text_size_ratio
