/*
 * Each step queues the new sample, lets every sample at least a old cap the witnesses and then
 * join them, drops witnesses older than b, and answers the oldest witness capped by the sliding
 * minimum of phi over the samples still waiting.
 */
#include "semantics/stream/since_node.hpp"

#include <cmath>

#include "semantics/stream/node_guard.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// The waiting buffers are sized from a and the witnesses from b; without an upper bound b is +inf,
// so no witness ever leaves the window.
SinceNode::SinceNode(const Interval& interval, BufferSizing sizing)
    : waiting_(window_capacity(interval.lower, sizing)),
      waiting_cap_(window_capacity(interval.lower, sizing)),
      witnesses_(window_capacity(interval.upper ? *interval.upper : 0, sizing)),
      a_(interval.lower),
      b_(interval.upper ? *interval.upper : kInf) {}

void SinceNode::reset() {
  waiting_.clear();
  waiting_cap_.clear();
  witnesses_.clear();
}

Result<StreamVerdict> SinceNode::step(const StepInput& in) {
  if (!in.left.exact || !in.right.exact) return fail(pending_operand_error());
  const double t = in.time;
  waiting_.push_back({t, in.left.value(), in.right.value()});
  waiting_cap_.push_min(t, in.left.value());
  // With t = 5 and a = 2, the samples at times up to 3 (plus slack) leave the queue.
  const double ready = (t - a_) + limits::kTimeSlack;
  while (!waiting_.empty() && waiting_.front().time <= ready) {
    const Sample s = waiting_.front();
    waiting_.pop_front();
    // Capping comes first because a witness's own phi is not part of its run.
    cap(s.phi);
    if (std::isnan(s.psi)) continue;
    while (!witnesses_.empty() && witnesses_.back().value <= s.psi) witnesses_.pop_back();
    witnesses_.push_back({s.time, s.psi});
  }
  // These samples have left the queue, so their phi now reaches the witnesses through cap instead.
  waiting_cap_.evict_through(ready);
  const double start = (t - b_) - limits::kTimeSlack;
  while (!witnesses_.empty() && witnesses_.front().time < start) witnesses_.pop_front();
  // With no witness in the window the value is -inf.
  if (witnesses_.empty()) return StreamVerdict::exact_value(-kInf);
  const double best = witnesses_.front().value;
  // With nothing waiting, front_or gives +inf and the best witness stands alone.
  return StreamVerdict::exact_value(std::min(best, waiting_cap_.front_or(kInf)));
}

// Every witness worth more than phi falls to phi: the oldest ones, which merge into the newest
// of them.
void SinceNode::cap(double phi) {
  if (std::isnan(phi) || witnesses_.empty()) return;
  while (witnesses_.size() >= 2 && witnesses_[1].value >= phi) witnesses_.pop_front();
  Witness& oldest = witnesses_.front();
  if (phi < oldest.value) oldest.value = phi;
}

}  // namespace tolvar
