// Generations per second of the CMA-ES synthesis backend on a double integrator asked to reach a
// band and keep its speed bounded, over horizons of 10 to 80 steps (the search's dimension), and
// the share of each generation spent in the batch objective (rollouts and smooth robustness)
// against the search's own work (an eigen-decomposition, sampling and the updates).
// Usage: cma_generation_timing [GENERATIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "synthesis/cmaes/cma_search.hpp"
#include "synthesis/objective.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tolvar;

struct Timing {
  double total = 0, objective = 0;
  CmaOutcome outcome;
};

Timing run(std::uint64_t horizon, std::uint64_t generations) {
  const SharedModel model =
      make_linear_model({{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"x", "v"}, 1, horizon}).value();
  const std::string text = "eventually[" + std::to_string(horizon / 2) + ", " +
                           std::to_string(horizon) + "] (x >= 4) and always[0, " +
                           std::to_string(horizon) + "] (v <= 1.5 and v >= -1.5)";
  const Formula spec = parse_formula(text).value();
  const SmoothObjective objective{*model, *spec, model->initial_state(), {}};
  Timing timing;
  const BatchObjective timed = [&](std::span<const std::vector<double>> candidates) {
    const auto start = Clock::now();
    auto scores = score_batch_smooth(objective, candidates);
    timing.objective += std::chrono::duration<double>(Clock::now() - start).count();
    return scores;
  };
  const std::size_t n = model->decision_dimension();
  const Bounds box = validate_bounds(std::vector<double>(n, -1), std::vector<double>(n, 1)).value();
  // No step tolerance, so every run makes all its generations.
  const CmaSettings settings{0, generations, 0.3, 0, 42};
  const auto start = Clock::now();
  timing.outcome = cma_es_batched(timed, std::vector<double>(n, 0.0), box, settings).value();
  timing.total = std::chrono::duration<double>(Clock::now() - start).count();
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t generations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  std::printf("%8s %8s %10s %14s %14s %12s\n", "horizon", "lambda", "gen/s", "objective ms",
              "search ms", "objective %");
  for (std::uint64_t horizon : {10, 20, 40, 80}) {
    const Timing a = run(horizon, generations), b = run(horizon, generations);
    // A seeded search repeats exactly; check it before reporting.
    if (a.outcome.best != b.outcome.best || a.outcome.score != b.outcome.score) {
      std::fprintf(stderr, "baseline check failed: two equal searches differ\n");
      return 1;
    }
    const Timing& t = a.total < b.total ? a : b;
    const double per_generation = t.total / double(generations);
    const double objective = t.objective / double(generations + 1);
    std::printf("%8llu %8zu %10.1f %14.3f %14.3f %11.1f%%\n", (unsigned long long)horizon,
                cma_strategy(horizon, 0).lambda, 1.0 / per_generation, objective * 1e3,
                (per_generation - objective) * 1e3, 100.0 * t.objective / t.total);
  }
  return 0;
}
