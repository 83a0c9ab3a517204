#pragma once
// Post-order walks over an explicit stack, so that a tree at the depth limit needs no deeper
// call stack than a leaf.
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

namespace tolvar {

// Calls `leave(node)` for every node under `root`, children before their parent and siblings
// left to right, so that results can be kept on a value stack and the first failure in
// evaluation order is the one that stops the walk. `children(node)` gives the nodes to visit
// before `node`, left to right, as pointers (raw or shared; null entries are skipped). When
// `leave` returns a value (a bool or a Result), the first false one ends the walk and is
// returned; otherwise the root's is.
template <class Node, class Children, class Leave>
auto walk_post_order(const Node& root, Children children, Leave leave) {
  using Outcome = std::invoke_result_t<Leave&, const Node&>;
  struct Visit {
    const Node* node;
    bool children_done;
  };
  std::vector<Visit> pending{{&root, false}};
  while (true) {
    const Visit visit = pending.back();
    if (!visit.children_done) {
      pending.back().children_done = true;
      auto&& nodes = children(*visit.node);
      for (auto it = std::rbegin(nodes); it != std::rend(nodes); ++it)
        if (const Node* child = std::to_address(*it)) pending.push_back({child, false});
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

}  // namespace tolvar
