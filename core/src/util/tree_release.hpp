#pragma once
// Iterative release of shared trees, so dropping a deep tree never recurses.
#include <memory>
#include <vector>

namespace tolvar::detail {

// Takes the children of `node` into `pending` and releases them one at a time; a child that
// is still shared elsewhere is simply released, one held only here gives up its own children
// first. `take_children(node, pending)` moves a node's children out.
template <class Node, class TakeChildren>
void release_children(Node& node, TakeChildren take_children) {
  std::vector<std::shared_ptr<const Node>> pending;
  take_children(node, pending);
  while (!pending.empty()) {
    std::shared_ptr<const Node> child = std::move(pending.back());
    pending.pop_back();
    if (child.use_count() == 1) {
      // We hold the only reference, so nobody can observe the node while we empty it.
      take_children(const_cast<Node&>(*child), pending);
    }
  }
}

}  // namespace tolvar::detail
