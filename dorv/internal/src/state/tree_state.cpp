// The tree state: moves with the cycle rule, the walks over families, the
// value, local operations and computed differences.
#include "dorv/internal/state/tree_state.h"

#include <deque>
#include <string>

#include "dorv/base/panic.h"
#include "dorv/common/hash.h"
#include "dorv/internal/encoding/decode_op.h"

namespace dorv::internal::state {

namespace {

// Builds the key that orders a child among its siblings. The peer and Lamport time of the last
// move stand beside the fractional index, so siblings with the same index can still be told apart.
// A missing position becomes the default fractional index.
NodePosition position_of(const std::optional<fractional_index::FractionalIndex>& position,
                         const common::IdFull& last_move) {
  return {position.value_or(fractional_index::FractionalIndex()),
          {last_move.peer, last_move.lamport}};
}

[[noreturn]] void unknown_child(common::TreeID id) {
  base::panic("broken invariant: the tree lists child " + common::to_string(id) +
              " that it has no node for");
}

}  // namespace

// The id of a node's data map follows from the node's id alone, so it is computed when needed;
// get_child_index goes the other way.
common::ContainerID tree_node_meta(common::TreeID node) {
  return common::ContainerID::new_normal(node.id(), common::ContainerType::map());
}

// Two special values are sorted out: no parent means the root, and the id kDeletedTreeRoot means
// the deleted root. Any other id is taken as a node, whether or not the tree has it.
TreeParentId tree_parent_of(const std::optional<common::TreeID>& parent) {
  if (!parent)
    return TreeParentId::Root{};
  if (*parent == kDeletedTreeRoot)
    return TreeParentId::Deleted{};
  return *parent;
}

std::size_t TreeParentIdHash::operator()(const TreeParentId& p) const {
  if (const common::TreeID* node = p.node())
    return common::IdHash{}(*node);
  // The root and the deleted root have no id to hash. The multiplication spreads their small codes
  // over all bits, since std::hash of an integer may be the integer itself.
  return std::hash<std::uint8_t>{}(p.code()) * 0x9E37'79B9'7F4A'7C15ULL;
}

const TreeStateNode* TreeState::get_node(common::TreeID id) const {
  const auto found = nodes_.find(id);
  return found == nodes_.end() ? nullptr : &found->second;
}

// Null means that no family was ever made for this parent. A family whose children have all left
// is still returned, with size 0.
const NodeChildren* TreeState::children_of(const TreeParentId& parent) const {
  const auto found = children_.find(parent);
  return found == children_.end() ? nullptr : &found->second;
}

// Puts the target under a parent, creating the node if it is new. Both checks run before anything
// changes, so a refused move leaves the tree as it was. Without with_check there is no way to
// fail, and the caller must know that the parent exists and that no cycle arises.
std::expected<void, common::DorvError> TreeState::mov(
    common::TreeID target, TreeParentId parent, common::IdFull last_move,
    std::optional<fractional_index::FractionalIndex> position, bool with_check) {
  if (with_check) {
    if (const common::TreeID* p = parent.node(); p && !nodes_.contains(*p)) {
      return std::unexpected(common::DorvError(common::DorvError::TreeError{
          common::DorvTreeError(common::DorvTreeError::TreeNodeParentNotFound{*p})}));
    }
    // Refuses a move under the target itself or one of its descendants. With B under A, moving A
    // under B would cut both off from the root.
    if (is_ancestor_of(target, parent)) {
      return std::unexpected(common::DorvError(common::DorvError::TreeError{
          common::DorvTreeError(common::DorvTreeError::CyclicMoveError{})}));
    }
  }
  // The old family must be left first: the old parent is known only from the entry that is
  // overwritten below, and a move within one family would otherwise list the child twice.
  if (const auto found = nodes_.find(target); found != nodes_.end()) {
    if (const auto family = children_.find(found->second.parent); family != children_.end())
      family->second.delete_child(target);
  }
  // The family is keyed by parent and position, so this comes before both are moved into the
  // node's entry.
  children_[parent].insert_child(position_of(position, last_move), target);
  nodes_.insert_or_assign(target, TreeStateNode{std::move(parent), std::move(position), last_move});
  return {};
}

// Climbs from node, which counts as its own ancestor. With C under B under A, asking whether A is
// above C visits C, B and A and answers true; asking whether C is above B visits B, A and the root
// and answers false. A target the tree does not have yet has no descendants, so creating a node
// skips the climb.
bool TreeState::is_ancestor_of(common::TreeID maybe_ancestor, const TreeParentId& node) const {
  if (!nodes_.contains(maybe_ancestor))
    return false;
  TreeParentId current = node;
  for (std::size_t steps = 0;; ++steps) {
    const common::TreeID* id = current.node();
    if (!id)
      return false;
    if (*id == maybe_ancestor)
      return true;
    const auto found = nodes_.find(*id);
    if (found == nodes_.end())
      return false;
    // A node that is its own parent, or more steps than there are nodes, means a circle; stopping
    // here prevents an endless loop.
    if (found->second.parent == current || steps > nodes_.size())
      base::panic("is_ancestor_of loop");
    current = found->second.parent;
  }
}

// True when the climb ends at the deleted root, false when it ends at the root, and no value when
// the node or one of its parents is missing. Descendants of a deleted node therefore count as
// deleted, though their own parent entry did not change.
std::optional<bool> TreeState::is_node_deleted(common::TreeID id) const {
  TreeParentId current = id;
  for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
    const common::TreeID* node = current.node();
    if (!node)
      return std::holds_alternative<TreeParentId::Deleted>(current.variant());
    const auto found = nodes_.find(*node);
    if (found == nodes_.end())
      return std::nullopt;
    current = found->second.parent;
  }
  base::panic("broken invariant: the parents of tree node " + common::to_string(id) +
              " run in a circle");
}

// Lists the nodes level by level: a node is appended to the result when it leaves the queue, and
// its children then join the end of the queue. The index is the place among siblings, from 0.
std::vector<TreeNode> TreeState::get_all_tree_nodes_under(const TreeParentId& parent) const {
  std::vector<TreeNode> out;
  std::deque<TreeNode> queue;
  const auto enqueue = [&](const TreeParentId& p) {
    const NodeChildren* family = children_of(p);
    if (!family)
      return;
    std::size_t index = 0;
    family->for_each([&](const NodePosition& pos, common::TreeID id) {
      const TreeStateNode* node = get_node(id);
      if (!node)
        unknown_child(id);
      queue.push_back({id, p, pos.position, index++, node->last_move});
    });
  };
  enqueue(parent);
  while (!queue.empty()) {
    out.push_back(std::move(queue.front()));
    queue.pop_front();
    enqueue(out.back().id);
  }
  return out;
}

std::vector<TreeNodeWithChildren> TreeState::get_all_hierarchy_nodes_under(
    const TreeParentId& parent) const {
  // Built with a work list of (node list, its parent): each family's
  // records are made, then each record's own family fills its children.
  std::vector<TreeNodeWithChildren> top;
  std::vector<std::pair<std::vector<TreeNodeWithChildren>*, TreeParentId>> work{{&top, parent}};
  while (!work.empty()) {
    auto [list, p] = std::move(work.back());
    work.pop_back();
    const NodeChildren* family = children_of(p);
    if (!family)
      continue;
    std::size_t index = 0;
    family->for_each([&](const NodePosition& pos, common::TreeID id) {
      if (!get_node(id))
        unknown_child(id);
      list->emplace_back(id, p, pos.position, index++);
    });
    // Pointers to the children lists are taken only after the family is complete, since adding to
    // the list could move its records. Each list is filled once, so the order in which the work is
    // taken does not affect the result.
    for (TreeNodeWithChildren& child : *list)
      work.emplace_back(&child.children, child.id);
  }
  return top;
}

void TreeState::bfs_all_nodes(const TreeParentId& parent, std::vector<TreeNode>& out) const {
  // Each parent's children together, the groups in depth-first order of
  // their parents: a work list of families still to list.
  std::vector<TreeParentId> work{parent};
  while (!work.empty()) {
    const TreeParentId p = std::move(work.back());
    work.pop_back();
    const NodeChildren* family = children_of(p);
    if (!family)
      continue;
    const std::size_t first = out.size();
    std::size_t index = 0;
    family->for_each([&](const NodePosition& pos, common::TreeID id) {
      const TreeStateNode* node = get_node(id);
      if (!node)
        unknown_child(id);
      out.push_back({id, p, pos.position, index++, node->last_move});
    });
    // Pushed in reverse, so the first child's family is taken next. With A and B at the top, C
    // under A, E under C and D under B, the result is A, B, C, E, D.
    for (std::size_t i = out.size(); i > first; --i)
      work.emplace_back(out[i - 1].id);
  }
}

// Takes a deep tree apart with a work list, because nested destructors would use stack space for
// each level. A record's children move to the list before it is destroyed, so its own destructor
// finds nothing left to do.
TreeNodeWithChildren::~TreeNodeWithChildren() {
  if (children.empty())
    return;
  std::vector<TreeNodeWithChildren> work = std::move(children);
  while (!work.empty()) {
    TreeNodeWithChildren last = std::move(work.back());
    work.pop_back();
    for (TreeNodeWithChildren& child : last.children)
      work.push_back(std::move(child));
    last.children.clear();
  }
}

common::DorvValue TreeNodeWithChildren::into_value() const {
  // Deep trees are turned into values with a work list: every record is
  // made after its children.
  struct Frame {
    const TreeNodeWithChildren* node;
    std::vector<common::DorvValue> children;
  };
  const auto make = [](const TreeNodeWithChildren& n, std::vector<common::DorvValue> children) {
    // For a child of the root this stays a default value; a child of the deleted root gets the
    // text of kDeletedTreeRoot.
    common::DorvValue parent;
    if (const common::TreeID* p = n.parent.node())
      parent = common::DorvValue(common::to_string(*p));
    else if (std::holds_alternative<TreeParentId::Deleted>(n.parent.variant()))
      parent = common::DorvValue(common::to_string(kDeletedTreeRoot));
    common::DorvMap map;
    map.emplace("id", common::DorvValue(common::to_string(n.id)));
    map.emplace("parent", std::move(parent));
    map.emplace("meta", common::DorvValue(tree_node_meta(n.id)));
    map.emplace("index", common::DorvValue(static_cast<std::int64_t>(n.index)));
    map.emplace("fractional_index",
                common::DorvValue(fractional_index::to_string(n.fractional_index)));
    map.emplace("children", common::DorvValue(std::move(children)));
    return common::DorvValue(std::move(map));
  };
  std::vector<Frame> stack{{this, {}}};
  common::DorvValue done;
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The number of finished values also tells which child is next: with one value done, child 1
    // follows.
    if (top.children.size() < top.node->children.size()) {
      const TreeNodeWithChildren* next = &top.node->children[top.children.size()];
      // Pushing may move the frames and invalidate top, so the loop starts over at once. The next
      // pointer refers to the records, which stay in place.
      stack.push_back({next, {}});
      continue;
    }
    common::DorvValue value = make(*top.node, std::move(top.children));
    stack.pop_back();
    // The last frame to finish is the record the call began with; any other value joins its
    // parent's list, which keeps the children in order.
    if (stack.empty())
      done = std::move(value);
    else
      stack.back().children.push_back(std::move(value));
  }
  return done;
}

common::DorvValue TreeState::get_value() const {
  std::vector<common::DorvValue> out;
  // Only the root's descendants are shown; nodes under the deleted root do not appear in the
  // value.
  for (const TreeNodeWithChildren& node : get_all_hierarchy_nodes_under(TreeParentId::Root{}))
    out.push_back(node.into_value());
  return common::DorvValue(std::move(out));
}

std::optional<common::TreeID> TreeState::get_child_index(const common::ContainerID& id) const {
  // Only a normal id names a node; a root id is never a node's data map.
  const auto* normal = id.as_normal();
  if (!normal)
    return std::nullopt;
  const common::TreeID node{normal->peer, normal->counter};
  // Compared with an explicit false, so a missing node and a deleted one both give no index.
  if (is_node_deleted(node) != std::optional<bool>(false))
    return std::nullopt;
  return node;
}

// Turns a create, move or delete into one checked mov, with the op's own id as the node's last
// move. If the tree refuses it, the error goes back to the caller and the tree is unchanged.
std::expected<LocalOpOutcome, common::DorvError> TreeState::apply_local_op(const RawOp& raw,
                                                                           const Op& op) {
  const TreeOp* tree_op = op.content.as_tree();
  if (!tree_op)
    base::panic("broken invariant: a tree state was given a local op that is not a tree op");
  const common::IdFull id = raw.id_full();
  LocalOpOutcome outcome;
  std::expected<void, common::DorvError> moved;
  if (const auto* create = std::get_if<TreeOp::Create>(&tree_op->v)) {
    moved = mov(create->target, tree_parent_of(create->parent), id, create->position, true);
  } else if (const auto* move = std::get_if<TreeOp::Move>(&tree_op->v)) {
    moved = mov(move->target, tree_parent_of(move->parent), id, move->position, true);
  } else {
    const auto& del = std::get<TreeOp::Delete>(tree_op->v);
    // Deleting is a move under the deleted root without a position. The node keeps its entry and
    // its children stay attached below it.
    moved = mov(del.target, TreeParentId::Deleted{}, id, std::nullopt, true);
    // Reported only when the move took effect.
    if (moved)
      outcome.deleted_containers.push_back(tree_node_meta(del.target));
  }
  if (!moved)
    return std::unexpected(std::move(moved.error()));
  return outcome;
}

std::expected<void, common::DorvError> TreeState::apply_diff(const InternalDiff& diff,
                                                             const StateDiffContext& ctx) {
  const TreeDelta* delta = diff.get<TreeDelta>();
  // A diff that holds no tree changes is accepted and does nothing.
  if (!delta)
    return {};
  // Imports check each move and skip those the tree refuses (concurrent
  // moves that would close a cycle); a checkout's moves are the tree's own
  // history and are trusted.
  const bool checked = ctx.mode != DiffMode::checkout;
  // Items are applied in the order given, which matters: a checked create or move is refused if
  // its parent is not in the tree yet.
  for (const TreeDeltaItem& item : delta->diff) {
    const common::IdFull last_move = item.last_effective_move_op_id;
    std::expected<void, common::DorvError> moved;
    if (const auto* create = std::get_if<TreeInternalDiff::Create>(&item.action.v)) {
      moved = mov(item.target, create->parent, last_move, create->position, checked);
    } else if (const auto* move = std::get_if<TreeInternalDiff::Move>(&item.action.v)) {
      moved = mov(item.target, move->parent, last_move, move->position, checked);
    } else if (std::holds_alternative<TreeInternalDiff::UnCreate>(item.action.v)) {
      // The node leaves its parent's family wherever it hangs, under the
      // deleted root too, so no family lists a node the tree no longer has.
      const auto found = nodes_.find(item.target);
      if (found == nodes_.end())
        continue;
      if (const auto family = children_.find(found->second.parent); family != children_.end())
        family->second.delete_child(item.target);
      nodes_.erase(found);
      continue;
    } else if (const auto* del = std::get_if<TreeInternalDiff::Delete>(&item.action.v)) {
      // Both kinds of move within the deleted part go unchecked in every mode.
      moved = mov(item.target, del->parent, last_move, del->position, false);
    } else {
      const auto& in_delete = std::get<TreeInternalDiff::MoveInDelete>(item.action.v);
      moved = mov(item.target, in_delete.parent, last_move, in_delete.position, false);
    }
    // A refused checked move has changed nothing, since mov tests before it acts, so the loop
    // simply goes on to the next item.
    if (!moved && !checked)
      return std::unexpected(std::move(moved.error()));
  }
  return {};
}

}  // namespace dorv::internal::state
