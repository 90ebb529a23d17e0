// Two structural steps of the split and removal code: freeing a whole
// subtree and renumbering the parent slots of a node's children. Neither
// detaches a node from its parent nor touches a cache.
#pragma once

#include <vector>

namespace dorv::btree {

template <BTreeTrait P>
void BTree<P>::purge(ArenaIndex at) {
  std::vector<ArenaIndex> stack{at};
  while (!stack.empty()) {
    const ArenaIndex next = stack.back();
    stack.pop_back();
    if (next.is_leaf()) {
      leaves_.remove(next.index());
      continue;
    }
    std::optional<NodeT> n = nodes_.remove(next.index());
    if (!n)
      continue;
    for (const ChildT& c : n->children)
      stack.push_back(c.index);
  }
}

template <BTreeTrait P>
void BTree<P>::update_children_parent_slot_from(ArenaIndex at, std::size_t first) {
  const NodeT& n = node(at.unwrap_internal());
  if (first >= n.children.size() || n.children.front().index.is_leaf())
    return;
  for (std::size_t i = first; i < n.children.size(); ++i)
    node_mut(n.children[i].index.index()).parent_slot = static_cast<std::uint8_t>(i);
}

}  // namespace dorv::btree
