#pragma once
// A compiled streaming formula behind its table of operations: step, reset and the satisfaction
// probability of the last step (which only the probabilistic node knows).
#include <optional>
#include <span>

#include "semantics/stream/verdict.hpp"
#include "util/result.hpp"

namespace tolvar {

class StreamNode {
 public:
  virtual ~StreamNode() = default;

  // One sample: the slot values in symbol order and its time. A failing operand's error is
  // returned at once; what stepped before it keeps the sample.
  virtual Result<StreamVerdict> step(std::span<const double> slots, double time) = 0;
  // Back to the state right after compilation; buffers keep their grown capacities.
  virtual void reset() = 0;
  virtual std::optional<double> last_probability() const { return std::nullopt; }
};

}  // namespace tolvar
