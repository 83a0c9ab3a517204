/*
 * Builds and steps a post-order node array: add appends nodes, finish must run before any step to
 * point missing operands at a spare verdict, and step walks every node through step_nodes,
 * returning the last node's verdict.
 */
#include "semantics/stream/stream_network.hpp"

namespace tolvar {

std::size_t buffer_bytes(const StreamOperator& node) {
  return std::visit(
      [](const auto& n) -> std::size_t {
        // Node kinds without buffer_bytes, such as NotNode and NextNode, count as zero.
        if constexpr (requires { n.buffer_bytes(); })
          return n.buffer_bytes();
        else
          return 0;  // no buffers
      },
      node);
}

std::size_t StreamNetwork::node_bytes(const StreamOperator& node) {
  return sizeof(Entry) + sizeof(StreamVerdict) + buffer_bytes(node);
}

std::uint32_t StreamNetwork::add(StreamOperator node, std::uint32_t left, std::uint32_t right) {
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({std::move(node), left, right});
  return at;
}

void StreamNetwork::finish(std::size_t slot_count) {
  slot_count_ = slot_count;
  // With 3 nodes, operand-less entries read verdicts_[3], the spare slot that no step writes, so
  // it stays unknown.
  const auto none = static_cast<std::uint32_t>(nodes_.size());
  for (Entry& e : nodes_) {
    if (e.left == kNoOperand) e.left = none;
    if (e.right == kNoOperand) e.right = none;
  }
  verdicts_.assign(nodes_.size() + 1, StreamVerdict::unknown());
}

Result<StreamVerdict> StreamNetwork::step(std::span<const double> slots, double time) {
  TRY_STATUS(step_nodes(slots, time, [this](std::size_t k) -> StreamOperator& { return node(k); }));
  const StreamVerdict& last = last_verdict();
  return StreamVerdict{last.lower, last.upper, last.exact};
}

void StreamNetwork::reset() {
  // verdicts_ keeps its values; each step overwrites a node's verdict before any later node reads
  // it.
  for (Entry& e : nodes_) std::visit([](auto& node) { node.reset(); }, e.node);
}

}  // namespace tolvar
