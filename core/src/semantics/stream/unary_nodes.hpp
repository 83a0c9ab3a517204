#pragma once
// Negation, which answers at once, and next, which answers one sample late.
#include "semantics/stream/node_guard.hpp"
#include "semantics/stream/step_input.hpp"
#include "util/result.hpp"

namespace tolvar {

class NotNode {
 public:
  Result<StreamVerdict> step(const StepInput& in) {
    const StreamVerdict& v = in.left;
    return StreamVerdict{-v.upper, -v.lower, v.exact};
  }
  void reset() {}
};

// The value of next(phi) at one sample is phi's value at the following one, so the node reports
// it then: at sample k + 1 it answers phi's value there, which belongs to sample k.
class NextNode {
 public:
  Result<StreamVerdict> step(const StepInput& in) {
    if (!in.left.exact) return fail(pending_operand_error());
    if (seen_) return in.left;
    seen_ = true;
    return StreamVerdict::unknown();
  }
  void reset() { seen_ = false; }

 private:
  bool seen_ = false;
};

}  // namespace tolvar
