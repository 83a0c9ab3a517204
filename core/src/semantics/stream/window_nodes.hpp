#pragma once
// Always and eventually (future windows) and historically and once (past windows): the minimum
// or maximum of the operand over a window of time, each sample costing amortised constant time
// through a monotone window.
#include <limits>

#include "expr/expr.hpp"
#include "formula/formula.hpp"
#include "semantics/discrete/window.hpp"
#include "semantics/stream/node_guard.hpp"
#include "semantics/stream/step_input.hpp"
#include "semantics/stream/stream_ring.hpp"
#include "util/limits.hpp"
#include "util/result.hpp"

namespace tolvar {

namespace detail {
constexpr double kInf = std::numeric_limits<double>::infinity();

template <Extremum Rule>
void push_extremum(MonotoneWindow& window, double time, double value) {
  if constexpr (Rule == Extremum::Min)
    window.push_min(time, value);
  else
    window.push_max(time, value);
}
}  // namespace detail

// A bounded window [a, b] ahead of a sample completes b time units later: the exact value
// reported at time t is that of the window starting at t - b. Before the first window is
// complete the node reports bounds on the value of the window that starts at the first sample
// (t0) its operand resolved at. Without an upper bound the window never completes and the node
// only ever narrows one bound.
template <Extremum Rule>
class FutureWindowNode {
 public:
  explicit FutureWindowNode(const Interval& interval, BufferSizing sizing = BufferSizing::ByWindow)
      : window_(window_capacity(interval.upper ? *interval.upper : 0, sizing)),
        a_(interval.lower),
        b_(interval.upper ? *interval.upper : 0),
        bounded_(interval.upper.has_value()) {}

  Result<StreamVerdict> step(const StepInput& in) {
    constexpr double kInf = detail::kInf;
    constexpr double kSlack = limits::kTimeSlack;
    const StreamVerdict& v = in.left;
    const double t = in.time;
    // A pending operand adds the bound on the side that can only weaken the window's value.
    if (bounded_) detail::push_extremum<Rule>(window_, t, kMin ? v.lower : v.upper);
    if (!started_) {
      if (!v.exact) return StreamVerdict::unknown();
      started_ = true;
      t0_ = t;
    }
    if (bounded_) {
      if (t0_ - kSlack > t - b_) {  // the first window is still open
        window_.evict_before((t0_ + a_) - kSlack);
        if (window_.empty()) return StreamVerdict::unknown();
        return kMin ? StreamVerdict::pending(-kInf, window_.front_value())
                    : StreamVerdict::pending(window_.front_value(), kInf);
      }
      window_.evict_before(((t - b_) + a_) - kSlack);
      return StreamVerdict::exact_value(window_.front_or(kMin ? kInf : -kInf));
    }
    const double u = kMin ? v.upper : v.lower;
    if (t >= (t0_ + a_) - kSlack)
      running_ = kMin ? nan_ignoring_min(running_, u) : nan_ignoring_max(running_, u);
    return kMin ? StreamVerdict::pending(-kInf, running_) : StreamVerdict::pending(running_, kInf);
  }

  void reset() {
    window_.clear();
    started_ = false;
    running_ = kMin ? detail::kInf : -detail::kInf;
  }

  std::size_t buffer_bytes() const { return window_.bytes(); }

 private:
  static constexpr bool kMin = Rule == Extremum::Min;

  bool started_ = false;
  double t0_ = 0;
  MonotoneWindow window_;
  double a_;
  double b_;
  double running_ = kMin ? detail::kInf : -detail::kInf;
  bool bounded_;
};

using AlwaysNode = FutureWindowNode<Extremum::Min>;
using EventuallyNode = FutureWindowNode<Extremum::Max>;

// A window [a, b] back from each sample answers at once: samples younger than a wait in a queue
// until they are old enough to enter the window.
template <Extremum Rule>
class PastWindowNode {
 public:
  explicit PastWindowNode(const Interval& interval, BufferSizing sizing = BufferSizing::ByWindow)
      : waiting_(window_capacity(interval.lower, sizing)),
        window_(window_capacity(interval.upper ? *interval.upper : 0, sizing)),
        a_(interval.lower),
        b_(interval.upper ? *interval.upper : detail::kInf) {}

  Result<StreamVerdict> step(const StepInput& in) {
    if (!in.left.exact) return fail(pending_operand_error());
    const double t = in.time;
    waiting_.push_back({t, in.left.value()});
    const double ready = (t - a_) + limits::kTimeSlack;
    while (!waiting_.empty() && waiting_.front().time <= ready) {
      detail::push_extremum<Rule>(window_, waiting_.front().time, waiting_.front().value);
      waiting_.pop_front();
    }
    window_.evict_before((t - b_) - limits::kTimeSlack);
    return StreamVerdict::exact_value(window_.front_or(kMin ? detail::kInf : -detail::kInf));
  }

  void reset() {
    waiting_.clear();
    window_.clear();
  }

  std::size_t buffer_bytes() const { return waiting_.bytes() + window_.bytes(); }

 private:
  static constexpr bool kMin = Rule == Extremum::Min;
  struct Sample {
    double time;
    double value;
  };
  StreamRing<Sample> waiting_;
  MonotoneWindow window_;
  double a_;
  double b_;
};

using HistoricallyNode = PastWindowNode<Extremum::Min>;
using OnceNode = PastWindowNode<Extremum::Max>;

}  // namespace tolvar
