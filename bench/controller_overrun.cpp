// How far the controller's anytime planner runs past its budget: 1000 calls each with budgets of
// 1 ms and 10 ms on a double integrator over 60 steps asked to drive its position far out, a goal
// the ascent keeps gaining on, so every call spends its whole budget. A chunk is never cut short,
// so the goal is an overrun of at most one chunk; the time of an 8-step chunk (the largest) and
// of one step are measured on the same objective for comparison.
// Usage: controller_overrun [CALLS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formula/parser.hpp"
#include "synthesis/controller/controller.hpp"
#include "synthesis/driver/gradient_ascent.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tolvar;

constexpr std::uint64_t kHorizon = 60;

double milliseconds(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

SharedModel model() {
  return make_linear_model({{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"x", "v"}, 1, kHorizon})
      .value();
}

// Eventually is outside the quadratic program's fragment, so the anytime planner answers.
Formula spec() {
  const std::string h = std::to_string(kHorizon);
  return parse_formula("eventually[" + std::to_string(kHorizon - 1) + ", " + h +
                       "] (x >= 1000000000)")
      .value();
}

// The smallest of several timings of a chunk of `steps` steps from the zero plan.
double chunk_ms(std::uint64_t steps) {
  const SharedModel m = model();
  const Formula f = spec();
  const std::vector<double> state{0, 0}, start(m->decision_dimension(), 0.0);
  const SmoothObjective objective{*m, *f, state, {}};
  const Bounds box = unbounded_box(m->decision_dimension());
  double best = 1e300;
  for (int repeat = 0; repeat < 20; ++repeat) {
    const auto begin = Clock::now();
    (void)projected_gradient_ascent(objective, start, box, steps).value();
    best = std::min(best, milliseconds(Clock::now() - begin));
  }
  return best;
}

struct Overruns {
  double worst = 0, mean = 0, median = 0;
};

Overruns run(std::uint64_t budget_ns, int calls) {
  Controller controller =
      Controller::make(model(), spec(), 1, budget_ns, std::nullopt, {}).value();
  std::vector<double> overruns;
  overruns.reserve(std::size_t(calls));
  double x = 0, v = 0;
  for (int i = 0; i < calls; ++i) {
    const std::vector<double> state{x, v};
    const auto begin = Clock::now();
    const std::vector<double> u = controller.control(state).value();
    const double elapsed = milliseconds(Clock::now() - begin);
    overruns.push_back(elapsed - double(budget_ns) / 1e6);
    // Keep the closed loop near the origin so every call plans from a similar state.
    x = 0.5 * (x + v);
    v = 0.5 * (v + std::clamp(u[0], -1.0, 1.0));
  }
  Overruns result;
  for (double o : overruns) result.mean += o / double(calls);
  std::sort(overruns.begin(), overruns.end());
  result.worst = overruns.back();
  result.median = overruns[overruns.size() / 2];
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double step = chunk_ms(1), chunk = chunk_ms(8);
  std::printf("decision dimension %llu: one step %.3f ms, a chunk of 8 steps %.3f ms\n",
              (unsigned long long)(kHorizon), step, chunk);
  std::printf("%10s %8s %18s %18s %18s %16s\n", "budget ms", "calls", "worst overrun ms",
              "median overrun ms", "mean overrun ms", "worst / chunk");
  for (const std::uint64_t budget_ns : {1'000'000ull, 10'000'000ull}) {
    const Overruns o = run(budget_ns, calls);
    std::printf("%10.0f %8d %18.3f %18.3f %18.3f %16.2f\n", double(budget_ns) / 1e6, calls,
                o.worst, o.median, o.mean, o.worst / chunk);
  }
  return 0;
}
