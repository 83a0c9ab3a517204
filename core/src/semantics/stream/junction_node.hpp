#pragma once
// And, or and implies over two operands whose values may arrive at different lags: the branch
// that is ready earlier waits in a queue until the other catches up, so both verdicts combined
// at a sample belong to the same sample.
#include <cstdint>
#include <optional>

#include "formula/formula.hpp"
#include "semantics/stream/monitorability.hpp"
#include "semantics/stream/step_input.hpp"
#include "semantics/stream/stream_ring.hpp"
#include "util/result.hpp"

namespace tolvar {

enum class JunctionRule : std::uint8_t { Min, Max, Implies };

// Direct: both branches report on the same sample. Unaligned: one branch has a bounded lag and
// the other never resolves, so the pair is never known. DelayLeft, DelayRight: that branch's
// verdicts are held back by the offset.
enum class JunctionMode : std::uint8_t { Direct, Unaligned, DelayLeft, DelayRight };

// The combination of two verdicts: bounds combine bound by bound, and implies is the maximum of
// the negated left and the right.
StreamVerdict combine_verdicts(JunctionRule rule, const StreamVerdict& left,
                               const StreamVerdict& right);

class JunctionNode {
 public:
  // From the operator (And, Or or Implies) and the delays of its operands.
  JunctionNode(FormulaKind kind, const std::optional<StreamDelay>& left,
               const std::optional<StreamDelay>& right);

  Result<StreamVerdict> step(const StepInput& in);
  void reset() { queue_.clear(); }
  std::size_t buffer_bytes() const { return queue_.bytes(); }

  JunctionMode mode() const { return mode_; }
  double offset() const { return offset_; }

 private:
  StreamVerdict delayed(double time, const StreamVerdict& verdict);

  struct Entry {
    double time;
    StreamVerdict verdict;
  };
  JunctionMode mode_ = JunctionMode::Direct;
  JunctionRule rule_ = JunctionRule::Min;
  double offset_ = 0;
  StreamRing<Entry> queue_;
};

}  // namespace tolvar
