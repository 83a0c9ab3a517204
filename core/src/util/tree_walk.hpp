#pragma once
// Walks over an explicit stack, so that a tree at the depth limit needs no deeper call stack
// than a leaf.
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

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
// evaluation order is the one that stops the walk. `children(node)` gives the nodes to visit
// before `node`, left to right, as pointers (raw or shared; null entries are skipped) or as the
// nodes themselves. When `leave` returns a value (a bool or a Result), the first false one ends
// the walk and is returned; otherwise the root's is.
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
