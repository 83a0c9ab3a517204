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
  // What the next step draws that can end early on a request to stop (util/stop_request.hpp),
  // drawn before anything changes: a stopped call then leaves the node as it was, and the next
  // step uses the draws, which are the ones it would have made itself.
  virtual Status draw_ahead() { return {}; }
  // Back to the state right after compilation; buffers keep their grown capacities.
  virtual void reset() = 0;
  virtual std::optional<double> last_probability() const { return std::nullopt; }
};

}  // namespace tolvar
