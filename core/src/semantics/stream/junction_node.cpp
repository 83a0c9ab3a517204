/*
 * Combines the verdicts of an and, or or implies node's two operands bound by bound. The
 * constructor uses the operands' delays to pick which branch, if any, to hold back, and step sends
 * that branch through delayed before combining, so the time-ordered queue is the only state a node
 * carries between samples.
 */
#include "semantics/stream/junction_node.hpp"

#include "expr/expr.hpp"
#include "util/limits.hpp"

namespace tolvar {

StreamVerdict combine_verdicts(JunctionRule rule, const StreamVerdict& left,
                               const StreamVerdict& right) {
  // An exact verdict's bounds are both its value, so one rule covers exact and pending operands.
  const bool exact = left.exact && right.exact;
  switch (rule) {
    case JunctionRule::Min:
      return {nan_ignoring_min(left.lower, right.lower), nan_ignoring_min(left.upper, right.upper),
              exact};
    case JunctionRule::Max:
      return {nan_ignoring_max(left.lower, right.lower), nan_ignoring_max(left.upper, right.upper),
              exact};
    case JunctionRule::Implies:
      // Negating the left swaps its bounds: its upper bound, negated, becomes the lower one, so a
      // left of [1, 4] becomes [-4, -1] before the max with the right.
      return {nan_ignoring_max(-left.upper, right.lower),
              nan_ignoring_max(-left.lower, right.upper), exact};
  }
  return left;
}

JunctionNode::JunctionNode(FormulaKind kind, const std::optional<StreamDelay>& left,
                           const std::optional<StreamDelay>& right)
    : rule_(kind == FormulaKind::And  ? JunctionRule::Min
            : kind == FormulaKind::Or ? JunctionRule::Max
                                      : JunctionRule::Implies) {
  if (!left && !right) return;
  if (!left || !right) {
    mode_ = JunctionMode::Unaligned;
    return;
  }
  if (left->steps != right->steps) return;  // refused as unmonitorable before compilation
  // The branch with the smaller delay is known sooner and must wait: left time 2 and right time 5
  // give DelayLeft with an offset of 3.
  if (left->time < right->time) {
    mode_ = JunctionMode::DelayLeft;
    offset_ = right->time - left->time;
  } else if (left->time > right->time) {
    mode_ = JunctionMode::DelayRight;
    offset_ = left->time - right->time;
  }
}

Result<StreamVerdict> JunctionNode::step(const StepInput& in) {
  switch (mode_) {
    case JunctionMode::Direct:
      return combine_verdicts(rule_, in.left, in.right);
    case JunctionMode::Unaligned:
      return StreamVerdict::unknown();
    case JunctionMode::DelayLeft:
      return combine_verdicts(rule_, delayed(in.time, in.left), in.right);
    case JunctionMode::DelayRight:
      return combine_verdicts(rule_, in.left, delayed(in.time, in.right));
  }
  return StreamVerdict::unknown();
}

// The newest queued verdict at least `offset` old; older ones are dropped, since the front only
// moves forward.
StreamVerdict JunctionNode::delayed(double time, const StreamVerdict& verdict) {
  queue_.push_back({time, verdict});
  // With an offset of 3 and entries at times 0 to 4, at time 4 the entry of time 0 goes and the
  // verdict of time 1 comes back; before time 3 the front is not yet due and the verdict is
  // unknown; the entry just pushed keeps the queue from emptying.
  const double due = (time - offset_) + limits::kTimeSlack;
  while (queue_.size() >= 2 && queue_[1].time <= due) queue_.pop_front();
  return queue_.front().time <= due ? queue_.front().verdict : StreamVerdict::unknown();
}

}  // namespace tolvar
