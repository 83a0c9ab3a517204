#include "semantics/stream/until_node.hpp"

#include <cmath>

#include "expr/expr.hpp"
#include "semantics/stream/node_guard.hpp"
#include "util/limits.hpp"

namespace tolvar {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A sample as a run of its own: its psi is its best witness, dropped when NaN; a NaN phi caps
// nothing.
double witness_of(double psi) { return std::isnan(psi) ? -kInf : psi; }
double cap_of(double phi) { return std::isnan(phi) ? kInf : phi; }

}  // namespace

UntilNode::UntilNode(const Interval& interval, BufferSizing sizing)
    : window_(window_capacity(interval.upper ? *interval.upper : 0, sizing)),
      cap_(window_capacity(interval.upper ? *interval.upper : 0, sizing)),
      a_(interval.lower),
      b_(interval.upper ? *interval.upper : 0),
      bounded_(interval.upper.has_value()) {}

void UntilNode::reset() {
  started_ = false;
  window_.clear();
  witnesses_ = split_ = 0;
  back_ = {};
  cap_.clear();
  min_phi_ = kInf;
  best_ = -kInf;
}

Result<StreamVerdict> UntilNode::step(const StepInput& in) {
  if (!in.left.exact || !in.right.exact) return fail(pending_operand_error());
  const double t = in.time, phi = in.left.value(), psi = in.right.value();
  if (!started_) {
    started_ = true;
    t0_ = t;
  }
  if (bounded_) {
    window_.push_back({t, phi, psi, {}});
    back_ = {std::max(back_.best, std::min(back_.phi, witness_of(psi))),
             std::min(back_.phi, cap_of(phi))};
    if (!(t0_ - limits::kTimeSlack > t - b_)) return StreamVerdict::exact_value(complete(t));
  }
  // The window starting at t0 is still open (never closes without an upper bound): its value is
  // at least the best witness seen so far.
  warm_up(t, phi, psi);
  return StreamVerdict::pending(best_, kInf);
}

void UntilNode::warm_up(double t, double phi, double psi) {
  if (t >= (t0_ + a_) - limits::kTimeSlack && !std::isnan(psi))
    best_ = nan_ignoring_max(best_, nan_ignoring_min(min_phi_, psi));
  min_phi_ = nan_ignoring_min(min_phi_, phi);
}

double UntilNode::complete(double t) {
  const double anchor = t - b_;
  const double witness_from = (anchor + a_) - limits::kTimeSlack;
  while (witnesses_ < window_.size() && window_[witnesses_].time < witness_from) {
    if (witnesses_ == split_) refold_front();
    cap_.push_min(window_[witnesses_].time, window_[witnesses_].phi);
    ++witnesses_;
  }
  const double keep_from = anchor - limits::kTimeSlack;
  while (witnesses_ > 0 && window_.front().time < keep_from) {
    window_.pop_front();
    --witnesses_;
    --split_;
  }
  cap_.evict_before(keep_from);
  const Fold front = witnesses_ < split_ ? window_[witnesses_].suffix : Fold{};
  const double best = std::max(front.best, std::min(front.phi, back_.best));
  return std::min(cap_.front_or(kInf), best);
}

// Moves every witness into the front stack: each carries the fold from itself to the end.
void UntilNode::refold_front() {
  Fold fold;
  for (std::size_t k = window_.size(); k-- > witnesses_;) {
    Sample& s = window_[k];
    fold = {std::max(witness_of(s.psi), std::min(cap_of(s.phi), fold.best)),
            std::min(cap_of(s.phi), fold.phi)};
    s.suffix = fold;
  }
  split_ = window_.size();
  back_ = {};
}

}  // namespace tolvar
