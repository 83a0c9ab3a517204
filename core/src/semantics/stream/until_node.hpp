#pragma once
// phi until[a, b] psi, reported like a future window: the exact value at time t is that of the
// window starting at t - b, and until the first window completes the node reports a lower
// bound for the window that starts at the first sample (t0).
//
// The value at an anchor sample is the best witness j in [anchor + a, anchor + b] of
// min(psi_j, phi over the samples from the anchor up to j, j excluded). The window splits in
// two: the samples before anchor + a only cap every witness by their phi (a sliding minimum),
// and the rest are witnesses, whose best value folds associatively: a run of samples is a pair
// (best witness of the run from its first sample, minimum phi of the run), and a run followed by
// another is (max(u1, min(phi1, u2)), min(phi1, phi2)). The witness part slides through two
// stacks of such folds, so each sample costs amortised constant time whatever the window.
// A witness whose psi is NaN is dropped, so an undefined right operand never yields +inf; NaN in
// phi is ignored.
#include <limits>

#include "formula/formula.hpp"
#include "semantics/stream/step_input.hpp"
#include "semantics/stream/stream_ring.hpp"
#include "util/result.hpp"

namespace tolvar {

class UntilNode {
 public:
  explicit UntilNode(const Interval& interval, BufferSizing sizing = BufferSizing::ByWindow);

  Result<StreamVerdict> step(const StepInput& in);
  void reset();
  std::size_t buffer_bytes() const { return window_.bytes() + cap_.bytes(); }

 private:
  struct Fold {
    double best = -std::numeric_limits<double>::infinity();
    double phi = std::numeric_limits<double>::infinity();
  };
  struct Sample {
    double time;
    double phi;
    double psi;
    Fold suffix;  // the fold from this sample to the split, for samples before the split
  };

  void warm_up(double t, double phi, double psi);
  double complete(double t);
  void refold_front();

  bool started_ = false;
  double t0_ = 0;
  StreamRing<Sample> window_;
  // Samples [0, witnesses_) of the window only cap by their phi; the rest are witnesses. Of
  // these, [witnesses_, split_) carry their suffix folds and [split_, end) fold into back_.
  std::size_t witnesses_ = 0;
  std::size_t split_ = 0;
  Fold back_;
  MonotoneWindow cap_;  // phi of the samples before the witnesses
  double a_;
  double b_;
  double min_phi_ = std::numeric_limits<double>::infinity();
  double best_ = -std::numeric_limits<double>::infinity();
  bool bounded_;
};

}  // namespace tolvar
