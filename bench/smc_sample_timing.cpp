// Times the fixed-sample check's loop against the work it must do, for bench/smc_scaling.py.
// Usage: smc_sample_timing SAMPLES [REPEATS]. The trace: 1000 samples at times 0..999 of x and
// y with Gaussian noise on both; the formula: P>=0.9(always[0, 100](x > y)).
// Prints, best of REPEATS: the seconds of SAMPLES single samples (a lift into one scratch trace
// and one robustness evaluation each) on this thread; the seconds of count_successes over the
// same samples on the worker pool; the pool's thread count; the success count of each (the same,
// checked before anything is timed).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "formula/parser.hpp"
#include "noise/noise_checks.hpp"
#include "semantics/discrete/robustness.hpp"
#include "stats/sample_loops.hpp"
#include "util/worker_pool.hpp"

namespace {

using namespace tolvar;

// Readings exact in binary, so a Python script builds the very same trace.
Trace bench_trace() {
  std::vector<double> times, x, y;
  for (int i = 0; i < 1000; ++i) {
    times.push_back(i);
    x.push_back(2 + (i % 7) * 0.25);
    y.push_back((i % 5) * 0.125);
  }
  return build_trace(times, {{"x", x}, {"y", y}}).value();
}

template <class F>
double best_seconds(int repeats, F work) {
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < best) best = elapsed.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SAMPLES [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::uint64_t n = std::strtoull(argv[1], nullptr, 10);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const Trace trace = bench_trace();
  LiftingRegistry registry;
  register_noise(registry, "x", make_gaussian(0, 0.5).value(), NoiseInteraction::Additive);
  register_noise(registry, "y", make_gaussian(0, 0.5).value(), NoiseInteraction::Additive);
  const Formula formula = parse_formula("P>=0.9(always[0, 100](x > y))").value();
  const FormulaNode& phi = *formula->left;

  std::uint64_t single_k = 0;
  auto singles = [&] {
    Trace scratch = trace;
    single_k = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      SampleRng rng = rng_from_seed(42 + i);
      if (!lift_trace(registry, trace, rng, scratch)) std::abort();
      single_k += discrete_robustness(phi, scratch).value() >= 0;
    }
  };
  std::uint64_t loop_k = 0;
  auto loop = [&] { loop_k = count_successes(phi, trace, registry, 42, n).value(); };
  singles();
  loop();
  if (single_k != loop_k) {
    std::fprintf(stderr, "the loop counted %llu successes, the samples one by one %llu\n",
                 static_cast<unsigned long long>(loop_k),
                 static_cast<unsigned long long>(single_k));
    return 1;
  }
  const double single_seconds = best_seconds(repeats, singles);
  const double loop_seconds = best_seconds(repeats, loop);
  std::printf("%.9f %.9f %zu %llu\n", single_seconds, loop_seconds, worker_count(),
              static_cast<unsigned long long>(loop_k));
  return 0;
}
