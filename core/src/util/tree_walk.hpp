#pragma once
// Walks over an explicit stack, so that a tree at the depth limit needs no deeper call stack
// than a leaf.
//
// Trees share subtrees (`f & f` holds f twice), so a tree of a few dozen nodes can have 2^30
// paths. Evaluators and queries therefore visit each distinct node once (DistinctPostOrder,
// fold_distinct_post_order); only outputs the size of the whole tree, such as printed text, walk
// every path (walk_post_order, walk_tour).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/pointer_table.hpp"

namespace tolvar {

// The nodes a post-order walk has still to visit or to leave. A caller that walks many trees
// keeps one to reuse its storage.
template <class Node>
struct PostOrderVisit {
  const Node* node;
  bool children_done;
};
template <class Node>
using PostOrderStack = std::vector<PostOrderVisit<Node>>;

namespace detail {
// A child given as a node held in place (a vector of values) or as a pointer to one.
template <class Node, class Child>
const Node* child_address(const Child& child) {
  if constexpr (std::is_same_v<Child, Node>) {
    return &child;
  } else {
    return std::to_address(child);
  }
}
}  // namespace detail

// Calls `leave(node)` for every node under `root`, children before their parent and siblings
// left to right, so that results can be kept on a value stack and the first failure in
// evaluation order is the one that stops the walk. A subtree reached twice is walked twice.
// `children(node)` gives the nodes to visit before `node`, left to right, as pointers (raw or
// shared; null entries are skipped) or as the nodes themselves. When `leave` returns a value (a
// bool or a Result), the first false one ends the walk and is returned; otherwise the root's is.
template <class Node, class Children, class Leave>
auto walk_post_order(const Node& root, Children children, Leave leave,
                     PostOrderStack<Node>& pending) {
  using Outcome = std::invoke_result_t<Leave&, const Node&>;
  pending.clear();
  pending.push_back({&root, false});
  while (true) {
    const PostOrderVisit<Node> visit = pending.back();
    if (!visit.children_done) {
      pending.back().children_done = true;
      auto&& nodes = children(*visit.node);
      for (auto it = std::rbegin(nodes); it != std::rend(nodes); ++it)
        if (const Node* child = detail::child_address<Node>(*it)) pending.push_back({child, false});
      continue;
    }
    pending.pop_back();
    if constexpr (std::is_void_v<Outcome>) {
      leave(*visit.node);
      if (pending.empty()) return;
    } else {
      Outcome outcome = leave(*visit.node);
      if (!outcome || pending.empty()) return outcome;
    }
  }
}

template <class Node, class Children, class Leave>
auto walk_post_order(const Node& root, Children children, Leave leave) {
  PostOrderStack<Node> pending;
  return walk_post_order(root, children, leave, pending);
}

// The post-order of walk_post_order with every node after its first visit left out: `leave`
// sees each distinct node once, after all of its children. Since a node's outcome is the same
// wherever it stands, the first failure in this order is the first in the full walk's.
// Successive walks of one instance share what they have seen, so several roots over common
// subtrees (the terms of many predicates) are walked as one.
template <class Node>
class DistinctPostOrder {
 public:
  // Same contract as walk_post_order; a root seen by an earlier walk is skipped, and then a
  // void outcome is returned, or a value-initialized one (true, or a Status without error).
  // After a walk that failed, the instance holds half-walked nodes and serves no further walk.
  template <class Children, class Leave>
  auto walk(const Node& root, Children children, Leave leave) {
    using Outcome = std::invoke_result_t<Leave&, const Node&>;
    pending_.clear();
    pending_.reserve(16);
    if (!seen(&root)) pending_.push_back({&root, false});
    while (!pending_.empty()) {
      PostOrderVisit<Node>& visit = pending_.back();
      if (!visit.children_done) {
        // Pushed by two parents before either was left: the first to pop it walked it.
        if (seen(visit.node)) {
          pending_.pop_back();
          continue;
        }
        visit.children_done = true;
        const Node* node = visit.node;
        positions_.set(node, kInProgress);
        auto&& nodes = children(*node);
        for (auto it = std::rbegin(nodes); it != std::rend(nodes); ++it) {
          const Node* child = detail::child_address<Node>(*it);
          if (child && !seen(child)) pending_.push_back({child, false});
        }
        continue;
      }
      const Node* node = visit.node;
      pending_.pop_back();
      positions_.set(node, left_++);
      if constexpr (std::is_void_v<Outcome>) {
        leave(*node);
      } else {
        Outcome outcome = leave(*node);
        if (!outcome || pending_.empty()) return outcome;
      }
    }
    if constexpr (std::is_same_v<Outcome, bool>)
      return true;
    else if constexpr (!std::is_void_v<Outcome>)
      return Outcome{};
  }

  // The node's place in the order the walks left the nodes (0 for the first).
  std::uint32_t position(const Node* node) const { return positions_.find(node); }

 private:
  static constexpr std::uint32_t kInProgress = PointerTable<Node>::kAbsent - 1;

  bool seen(const Node* node) const { return positions_.find(node) != PointerTable<Node>::kAbsent; }

  PointerTable<Node> positions_;
  PostOrderStack<Node> pending_;
  std::uint32_t left_ = 0;
};

// Calls `leave(node)` once for every distinct node under `root`; see DistinctPostOrder.
template <class Node, class Children, class Leave>
auto walk_distinct_post_order(const Node& root, Children children, Leave leave) {
  return DistinctPostOrder<Node>{}.walk(root, children, leave);
}

// An operand's value as its parent receives it. `last_use` is set on the final reading of a
// value: no later parent reads it, so the parent may take it over (move from it, or write over
// its storage) instead of copying.
template <class Value>
struct OperandValue {
  Value& value;
  bool last_use;

  Value take() { return last_use ? std::move(value) : Value(value); }
};

// Computes a Value for every distinct node under `root`, children first, and returns the
// root's. `leave(node, operands)` gets the values of the node's children (the entries of
// `children(node)`, in order, nulls left out) as a span of OperandValue and returns the node's
// value, or a Result of it; the first failed Result in evaluation order ends the walk and is
// returned. A value computed once serves every parent that shares the node, and is destroyed
// when its last parent has received it, so a tree's values live no longer than on a value
// stack.
template <class Value, class Node, class Children, class Leave>
auto fold_distinct_post_order(const Node& root, Children children, Leave leave) {
  using Outcome = std::invoke_result_t<Leave&, const Node&, std::span<OperandValue<Value>>>;
  auto&& root_children = children(root);
  if (std::all_of(std::begin(root_children), std::end(root_children),
                  [](const auto& child) { return detail::child_address<Node>(child) == nullptr; }))
    return Outcome(leave(root, {}));  // a leaf: nothing to share, no need to learn the shape

  // First the shape: the distinct nodes in post-order, each with the positions of its
  // operands and the number of readings still to come of its value.
  struct Entry {
    const Node* node;
    std::uint32_t first_operand = 0;
    std::uint32_t readings = 0;
  };
  DistinctPostOrder<Node> order;
  std::vector<Entry> entries;
  entries.reserve(16);
  order.walk(root, children, [&](const Node& node) { entries.push_back({&node}); });
  std::vector<std::uint32_t> operands;
  operands.reserve(2 * entries.size());
  for (Entry& entry : entries) {
    entry.first_operand = static_cast<std::uint32_t>(operands.size());
    for (const auto& child : children(*entry.node))
      if (const Node* c = detail::child_address<Node>(child)) {
        operands.push_back(order.position(c));
        ++entries[operands.back()].readings;
      }
  }

  // Then the values, released at their last reading.
  std::vector<std::optional<Value>> values(entries.size());
  std::vector<OperandValue<Value>> given;
  given.reserve(2);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t first = entries[k].first_operand;
    const std::size_t end = k + 1 < entries.size() ? entries[k + 1].first_operand : operands.size();
    given.clear();
    for (std::size_t j = first; j < end; ++j)
      given.push_back({*values[operands[j]], --entries[operands[j]].readings == 0});
    auto outcome = leave(*entries[k].node, std::span<OperandValue<Value>>(given));
    for (std::size_t j = first; j < end; ++j)
      if (entries[operands[j]].readings == 0) values[operands[j]].reset();
    if constexpr (!std::is_same_v<Outcome, Value>) {
      if (!outcome) return Outcome(std::move(outcome));
      values[k].emplace(std::move(*outcome));
    } else {
      values[k].emplace(std::move(outcome));
    }
  }
  return Outcome(std::move(*values.back()));
}

// The nodes a tour has entered and not yet left, each with the position of its next child to
// visit. A caller that tours many trees keeps one to reuse its storage.
template <class Node>
struct TourFrame {
  const Node* node;
  std::size_t next;
};
template <class Node>
using TourStack = std::vector<TourFrame<Node>>;

// Calls `visit(node, step)` at each step of a depth-first tour of the tree under `root`: step 0
// when the tour reaches the node, then after each of its children, step k meaning that the
// children before position k are done. A node with n children, none null, thus gets steps 0 to
// n, and a leaf step 0 alone: what a printer needs to write a node's text around and between
// its children's. `children` is as for walk_post_order; `pending` is left empty.
template <class Node, class Children, class Visit>
void walk_tour(const Node& root, Children children, Visit visit, TourStack<Node>& pending) {
  pending.reserve(32);  // one allocation for the usual depths, not one per doubling
  pending.push_back({&root, 0});
  while (true) {
    // One call site, so that the visitor is inlined into the loop.
    TourFrame<Node>& frame = pending.back();
    visit(*frame.node, frame.next);
    auto&& nodes = children(*frame.node);
    const Node* child = nullptr;
    while (!child && frame.next < std::size(nodes))
      child = detail::child_address<Node>(nodes[frame.next++]);
    if (child) {
      pending.push_back({child, 0});
    } else {
      pending.pop_back();
      if (pending.empty()) return;
    }
  }
}

template <class Node, class Children, class Visit>
void walk_tour(const Node& root, Children children, Visit visit) {
  TourStack<Node> pending;
  walk_tour(root, children, visit, pending);
}

}  // namespace tolvar
