#pragma once
// phi since[a, b] psi, answered at once: the best witness j with t - b <= t_j <= t - a of
// min(psi_j, phi over the samples after j up to t).
//
// Samples younger than a wait in a queue; their phi caps every witness (a sliding minimum).
// Once old enough a sample first caps the witnesses before it and then becomes one. A witness
// that a newer one at least as good outlasts is dropped, so the kept values fall from the oldest
// to the newest, the oldest is the best, and capping merges a run of the oldest: each sample
// costs amortised constant time. A witness whose psi is NaN is dropped, and NaN in phi is
// ignored.
#include <limits>

#include "formula/formula.hpp"
#include "semantics/stream/step_input.hpp"
#include "semantics/stream/stream_ring.hpp"
#include "util/result.hpp"

namespace tolvar {

class SinceNode {
 public:
  explicit SinceNode(const Interval& interval, BufferSizing sizing = BufferSizing::ByWindow);

  Result<StreamVerdict> step(const StepInput& in);
  void reset();
  std::size_t buffer_bytes() const {
    return waiting_.bytes() + waiting_cap_.bytes() + witnesses_.bytes();
  }

 private:
  void cap(double phi);

  struct Sample {
    double time;
    double phi;
    double psi;
  };
  struct Witness {
    double time;
    double value;  // min(psi, phi over the samples after it that have become witnesses)
  };
  StreamRing<Sample> waiting_;
  MonotoneWindow waiting_cap_;  // phi of the waiting samples
  StreamRing<Witness> witnesses_;
  double a_;
  double b_;
};

}  // namespace tolvar
