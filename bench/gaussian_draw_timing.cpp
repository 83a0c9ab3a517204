// Times Gaussian draws from a noise model, for bench/normal_vs_numpy.py.
// Usage: gaussian_draw_timing COUNT [REPEATS]. Prints the best time in seconds for COUNT draws
// into an array, then the sample's mean and variance so the caller can check what was drawn.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "noise/noise_checks.hpp"
#include "noise/sample_noise.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COUNT [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::size_t count = std::strtoull(argv[1], nullptr, 10);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const tolvar::NoiseModel model = tolvar::make_gaussian(0, 1).value();
  std::vector<double> out(count);
  double best = std::numeric_limits<double>::infinity();
  for (int r = 0; r < repeats; ++r) {
    tolvar::SampleRng rng = tolvar::rng_from_seed(static_cast<std::uint64_t>(r));
    const auto start = std::chrono::steady_clock::now();
    for (double& v : out) v = tolvar::sample_noise(model, rng);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() < best) best = elapsed.count();
  }
  double sum = 0, squares = 0;
  for (double v : out) sum += v, squares += v * v;
  const double mean = sum / static_cast<double>(count);
  const double variance = squares / static_cast<double>(count) - mean * mean;
  std::printf("%.9f\n%.17g %.17g\n", best, mean, variance);
  return 0;
}
