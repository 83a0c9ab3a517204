/*
 * Runs projected gradient ascent on a smooth objective in chunks until a deadline passes or
 * progress stalls. deadline_after turns the nanosecond budget into an absolute time without
 * overflowing. chunk_steps sizes each chunk from the average time a step has taken so far.
 * plan_anytime reads the clock before every chunk after the first, keeps the best point seen and
 * always continues from the latest point, even when that one scored lower.
 */
#include "synthesis/controller/anytime_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "synthesis/driver/gradient_ascent.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

// A chunk that gains less than this has stalled: the ascent has converged, or its values are not
// comparable (NaN, or infinities whose difference is NaN).
constexpr double kSmallestGain = 1e-9;

static_assert(std::is_same_v<MonotonicTime::duration, std::chrono::nanoseconds>);

double seconds(MonotonicTime::duration span) { return std::chrono::duration<double>(span).count(); }

}  // namespace

MonotonicTime deadline_after(MonotonicTime start, std::uint64_t budget_ns) {
  using Rep = MonotonicTime::rep;
  // A budget above the largest representable count is cut to that count before the addition, which
  // is itself checked for overflow.
  const Rep budget = budget_ns > std::uint64_t(std::numeric_limits<Rep>::max())
                         ? std::numeric_limits<Rep>::max()
                         : Rep(budget_ns);
  Rep end;
  if (__builtin_add_overflow(start.time_since_epoch().count(), budget, &end))
    return MonotonicTime::max();
  return MonotonicTime(MonotonicTime::duration(end));
}

std::uint64_t chunk_steps(double elapsed, double remaining, std::uint64_t steps_done) {
  const double per_step = steps_done == 0 ? 0 : elapsed / double(steps_done);
  // No steps yet, a zero or negative elapsed time, or a NaN all give the full chunk; e.g. 0.004 s
  // over 2 steps with 0.005 s left gives per_step 0.002 and floor(2.5) = 2 steps.
  if (!(per_step > 0)) return limits::kMaxAnytimeChunkSteps;
  return std::uint64_t(std::floor(
      std::min(double(limits::kMaxAnytimeChunkSteps), std::max(1.0, remaining / per_step))));
}

Result<AnytimePlan> plan_anytime(const SmoothObjective& objective, std::span<const double> start,
                                 const Bounds& box, std::uint64_t budget_ns,
                                 const MonotonicClock& clock) {
  const MonotonicTime started = clock();
  const MonotonicTime deadline = deadline_after(started, budget_ns);
  AscentPoint first = TRY(projected_gradient_ascent(objective, start, box, 1));
  AnytimePlan best{first.point, first.value, 1, 1};
  std::vector<double> current = std::move(first.point);
  while (true) {
    const MonotonicTime now = clock();
    if (now >= deadline) break;
    // Clamped at zero so a clock reading earlier than the start cannot give a negative per-step
    // time.
    const double elapsed = std::max(0.0, seconds(now - started));
    const std::uint64_t steps = chunk_steps(elapsed, seconds(deadline - now), best.steps);
    AscentPoint chunk = TRY(projected_gradient_ascent(objective, current, box, steps));
    const double gain = chunk.value - best.value;
    if (chunk.value > best.value) {
      best.plan = chunk.point;
      best.value = chunk.value;
    }
    current = std::move(chunk.point);
    best.steps += steps;
    ++best.chunks;
    // The gain is taken against the best value before this chunk, so a chunk that lands lower
    // gives a negative gain and ends the loop, as does a NaN gain.
    if (!(gain >= kSmallestGain)) break;
  }
  return best;
}

}  // namespace tolvar
