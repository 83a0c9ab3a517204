#pragma once
// The controller's fallback planner, for every model and formula: projected gradient ascent on
// the smooth robustness in chunks of one to eight steps, the deadline tested between chunks. The
// chunk size follows the time a step has taken so far, so the last chunk ends near the deadline;
// a chunk is never cut short, so the deadline may be overrun by one chunk.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "synthesis/driver/gradient_ascent.hpp"  // kGradientSearchVectors
#include "synthesis/model/bounds.hpp"
#include "synthesis/objective.hpp"
#include "util/result.hpp"

namespace tolvar {

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicTime()>;

// start + budget, or the clock's last moment when that lies beyond it.
MonotonicTime deadline_after(MonotonicTime start, std::uint64_t budget_ns);

// How many steps the next chunk takes: floor(min(8, max(1, remaining / per_step))) with
// per_step = elapsed / steps_done, or 8 while no time per step is known. Times in seconds.
std::uint64_t chunk_steps(double elapsed, double remaining, std::uint64_t steps_done);

struct AnytimePlan {
  std::vector<double> plan;
  double value = 0;
  std::uint64_t steps = 0;   // ascent steps asked for, over all chunks
  std::uint64_t chunks = 0;  // the first one-step chunk included
};

// Vectors over the inputs the planner holds at once: its best and current plans and those of a
// gradient search.
inline constexpr std::uint64_t kAnytimePlannerVectors = 2 + kGradientSearchVectors;

// The best plan found from `start` (clamped into the box) before `budget_ns` runs out or a chunk
// gains less than 1e-9. One chunk of one step always runs, even with no budget. The first error
// of the objective is returned.
Result<AnytimePlan> plan_anytime(const SmoothObjective& objective, std::span<const double> start,
                                 const Bounds& box, std::uint64_t budget_ns,
                                 const MonotonicClock& clock = std::chrono::steady_clock::now);

}  // namespace tolvar
