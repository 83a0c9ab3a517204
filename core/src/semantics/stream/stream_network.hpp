#pragma once
// The nodes of a compiled formula, kept flat in post-order: one step walks the array once, each
// node reading its operands' verdicts of this sample from the nodes before it. Left operands
// come before right ones, so the first failing node stops the step where a recursive walk would,
// and the deepest formula steps without deep calls.
#include <cstdint>
#include <stdexcept>
#include <variant>
#include <vector>

#include "semantics/stream/bytecode.hpp"
#include "semantics/stream/junction_node.hpp"
#include "semantics/stream/since_node.hpp"
#include "semantics/stream/stream_node.hpp"
#include "semantics/stream/unary_nodes.hpp"
#include "semantics/stream/until_node.hpp"
#include "semantics/stream/window_nodes.hpp"

namespace tolvar {

using StreamOperator = std::variant<AtomicNode, NotNode, JunctionNode, AlwaysNode, EventuallyNode,
                                    UntilNode, NextNode, SinceNode, HistoricallyNode, OnceNode>;

// The bytes a node's buffers hold now (their starting room, right after it is built).
std::size_t buffer_bytes(const StreamOperator& node);

class StreamNetwork final : public StreamNode {
 public:
  // The nodes of `source`, which the network keeps alive for the terms its programs name.
  explicit StreamNetwork(Formula source) : source_(std::move(source)) {}

  // Appends a node whose operands are the nodes at `left` and `right` (earlier positions; a
  // node without operands passes none) and returns its position.
  static constexpr std::uint32_t kNoOperand = UINT32_MAX;
  std::uint32_t add(StreamOperator node, std::uint32_t left = kNoOperand,
                    std::uint32_t right = kNoOperand);
  // Set once every node is in place: the number of slots a step must be given.
  void finish(std::size_t slot_count);
  // What `node` adds to a network: its entry, its verdict and its buffers.
  static std::size_t node_bytes(const StreamOperator& node);

  Result<StreamVerdict> step(std::span<const double> slots, double time) override;
  void reset() override;

  std::size_t size() const { return nodes_.size(); }
  const StreamOperator& node(std::size_t k) const { return nodes_[k].node; }
  StreamOperator& node(std::size_t k) { return nodes_[k].node; }

  // One sample through the nodes in order, node k being `node_at(k)`: this network's own or a
  // copy of it that carries another state (a particle's). The verdict of the last node is then
  // last_verdict(); the first failing node stops the step.
  template <class NodeAt>
  Status step_nodes(std::span<const double> slots, double time, NodeAt&& node_at);
  const StreamVerdict& last_verdict() const { return verdicts_[nodes_.size() - 1]; }

 private:
  struct Entry {
    StreamOperator node;
    std::uint32_t left;
    std::uint32_t right;
  };
  Formula source_;
  std::vector<Entry> nodes_;
  // The latest verdict of each node, and one more that operand-less nodes point at.
  std::vector<StreamVerdict> verdicts_;
  std::size_t slot_count_ = 0;
};

template <class NodeAt>
Status StreamNetwork::step_nodes(std::span<const double> slots, double time, NodeAt&& node_at) {
  if (slots.size() < slot_count_) throw std::logic_error("a stream step got too few slots");
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    const Entry& e = nodes_[k];
    const StepInput in{slots, time, verdicts_[e.left], verdicts_[e.right]};
    Result<StreamVerdict> verdict =
        std::visit([&](auto& node) { return node.step(in); }, node_at(k));
    if (!verdict) return fail(std::move(verdict).error());
    // Field by field: a whole-struct copy reads the flag's byte together with the padding after
    // it, which the byte store that wrote it cannot forward, and stalls every step.
    StreamVerdict& to = verdicts_[k];
    to.lower = verdict->lower;
    to.upper = verdict->upper;
    to.exact = verdict->exact;
  }
  return {};
}

}  // namespace tolvar
