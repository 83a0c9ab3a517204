// Times reading one trace file through the engine, for bench/csv_vs_loadtxt.py.
// Usage: csv_read_timing PATH [REPEATS]. Prints the best time in seconds, then the sum of the
// time column and of every signal (in name order) so the caller can check what was read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "signal/ingest/read_path.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH [REPEATS]\n", argv[0]);
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  double best = std::numeric_limits<double>::infinity();
  tolvar::Trace trace;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = tolvar::read_trace_file(argv[1]);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result) {
      std::fprintf(stderr, "%s\n", result.error().message().c_str());
      return 1;
    }
    trace = std::move(*result);
    if (elapsed.count() < best) best = elapsed.count();
  }
  double sum = 0;
  for (double t : trace.times) sum += t;
  std::printf("%.9f\n%.17g", best, sum);
  for (const auto& [name, values] : trace.signals) {
    sum = 0;
    for (double v : values) sum += v;
    std::printf(" %.17g", sum);
  }
  std::printf("\n");
  return 0;
}
