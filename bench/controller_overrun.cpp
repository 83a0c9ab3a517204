// How far the controller's anytime planner runs past its budget: 1000 calls each with budgets of
// 1 ms and 10 ms on a double integrator over 60 steps asked to drive its position far out, a goal
// the ascent keeps gaining on, so every call spends its whole budget. A chunk is never cut short,
// so the goal is an overrun of at most one chunk; the time of an 8-step chunk (the largest) and
// of one step are measured on the same objective for comparison. Overruns are in milliseconds
// past the budget; calls during which the scheduler switched the thread out are counted apart,
// since on a loaded machine such a pause, not the planner, makes the worst overrun.
// Usage: controller_overrun [CALLS]
#include <sys/resource.h>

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
  return make_linear_model({{{1, 1}, {0, 1}}, {{0}, {1}}, {0, 0}, {"x", "v"}, 1, kHorizon}).value();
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

// The scheduler's involuntary switches away from this thread so far: a call during which one
// happened was paused by the machine, not by the planner.
long preemptions() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nivcsw;
}

struct Overruns {
  double least = 0, median = 0, worst = 0;
  double worst_unpreempted = 0;  // over the calls the scheduler did not pause
  int preempted = 0, beyond_chunk = 0;
};

Overruns run(std::uint64_t budget_ns, int calls, double chunk) {
  Controller controller = Controller::make(model(), spec(), 1, budget_ns, std::nullopt, {}).value();
  std::vector<double> overruns;
  overruns.reserve(std::size_t(calls));
  Overruns result;
  double x = 0, v = 0;
  for (int i = 0; i < calls; ++i) {
    const std::vector<double> state{x, v};
    const long switches = preemptions();
    const auto begin = Clock::now();
    const std::vector<double> u = controller.control(state).value();
    const double overrun = milliseconds(Clock::now() - begin) - double(budget_ns) / 1e6;
    overruns.push_back(overrun);
    if (preemptions() != switches) {
      ++result.preempted;
    } else {
      result.worst_unpreempted = std::max(result.worst_unpreempted, overrun);
    }
    if (overrun > chunk) ++result.beyond_chunk;
    // Keep the closed loop near the origin so every call plans from a similar state.
    x = 0.5 * (x + v);
    v = 0.5 * (v + std::clamp(u[0], -1.0, 1.0));
  }
  std::sort(overruns.begin(), overruns.end());
  result.least = overruns.front();  // >= 0: every call spent its whole budget
  result.median = overruns[overruns.size() / 2];
  result.worst = overruns.back();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double step = chunk_ms(1), chunk = chunk_ms(8);
  std::printf("decision dimension %llu: one step %.3f ms, a chunk of 8 steps %.3f ms\n",
              (unsigned long long)(kHorizon), step, chunk);
  std::printf("%9s %6s %9s %9s %9s %16s %10s %13s\n", "budget ms", "calls", "least ms", "median ms",
              "worst ms", "worst unpaused ms", "preempted", "beyond chunk");
  for (const std::uint64_t budget_ns : {1'000'000ull, 10'000'000ull}) {
    const Overruns o = run(budget_ns, calls, chunk);
    std::printf("%9.0f %6d %9.3f %9.3f %9.3f %16.3f %10d %13d\n", double(budget_ns) / 1e6, calls,
                o.least, o.median, o.worst, o.worst_unpreempted, o.preempted, o.beyond_chunk);
  }
  return 0;
}
