#include "semantics/stream/stream_network.hpp"

#include <stdexcept>

namespace tolvar {

std::uint32_t StreamNetwork::add(StreamOperator node, std::uint32_t left, std::uint32_t right) {
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({std::move(node), left, right});
  return at;
}

void StreamNetwork::finish(std::size_t slot_count) {
  slot_count_ = slot_count;
  const auto none = static_cast<std::uint32_t>(nodes_.size());
  for (Entry& e : nodes_) {
    if (e.left == kNoOperand) e.left = none;
    if (e.right == kNoOperand) e.right = none;
  }
  verdicts_.assign(nodes_.size() + 1, StreamVerdict::unknown());
}

Result<StreamVerdict> StreamNetwork::step(std::span<const double> slots, double time) {
  if (slots.size() < slot_count_) throw std::logic_error("a stream step got too few slots");
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    Entry& e = nodes_[k];
    const StepInput in{slots, time, verdicts_[e.left], verdicts_[e.right]};
    Result<StreamVerdict> verdict = std::visit([&](auto& node) { return node.step(in); }, e.node);
    if (!verdict) return verdict;
    verdicts_[k] = *verdict;
  }
  return verdicts_[nodes_.size() - 1];
}

void StreamNetwork::reset() {
  for (Entry& e : nodes_) std::visit([](auto& node) { node.reset(); }, e.node);
}

}  // namespace tolvar
