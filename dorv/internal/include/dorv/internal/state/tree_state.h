// `TreeState`: the current content of a tree container: every node ever
// created (deleted ones too, under the deleted root) with its parent, the
// position its last move gave it and that move's id, and per parent its
// children in `NodePosition` order. A family of up to 16 children is a
// sorted vector; the 17th moves it into a B-tree ordered by position
// (`ChildTree`) for good.
//
// Snapshot bytes (there is no separate value part; the tree is always read
// whole), in order:
// - peer table: the count (LEB128), then each peer as 8 bytes little-endian:
//   first the peers of the listed nodes' ids in list order, then those of
//   their last moves that are new;
// - a columnar record of four fields (LEB128 4):
//   1. node ids, one row per listed node: LEB128 2, then the delta-RLE
//      columns peer index (unsigned) and counter (signed 32-bit);
//   2. nodes, one row per listed node: LEB128 5, then the delta-RLE columns
//      parent code (unsigned: 0 the root, 1 the deleted root, the parent's
//      place in the list + 2), mover peer index (unsigned), mover counter
//      (signed 32-bit), mover Lamport time minus counter (signed 32-bit),
//      and a plain column of the position's number among the sorted
//      distinct positions;
//   3. a byte string holding those positions as a position arena;
//   4. a reserved byte string, empty.
// The node list is the live nodes, breadth first by families (each parent's
// children together, in order), then the deleted ones the same way under the
// deleted root. A reader refuses repeated node ids, parents that do not lead
// to the root or the deleted root, and families out of order.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/btree/btree.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"
#include "dorv/common/error.h"
#include "dorv/common/ids.h"
#include "dorv/common/value.h"
#include "dorv/fractional_index/fractional_index.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/delta/tree.h"
#include "dorv/internal/event/internal_diff.h"
#include "dorv/internal/op/op.h"
#include "dorv/internal/op/raw_op.h"
#include "dorv/internal/state/state_context.h"

namespace dorv::internal::state {

// Where a child sits among its siblings: its fractional index, then the
// Lamport time and peer of the operation that put it there, so equal indexes
// still order.
struct NodePosition {
  fractional_index::FractionalIndex position;
  common::IdLp idlp;

  friend bool operator==(const NodePosition&, const NodePosition&) = default;
  friend std::strong_ordering operator<=>(const NodePosition& a, const NodePosition& b) {
    if (auto c = a.position <=> b.position; c != 0)
      return c;
    return a.idlp <=> b.idlp;
  }
};

struct TreeStateNode {
  TreeParentId parent;
  // What the last move gave; none when it gave none.
  std::optional<fractional_index::FractionalIndex> position;
  common::IdFull last_move;
};

// The B-tree parameter of a large family: one child per leaf; a subtree's
// cache holds its lowest and highest position and its child count.
struct ChildTreeTrait {
  struct Elem {
    NodePosition pos;
    common::TreeID id;
    std::size_t rle_len() const { return 1; }
  };
  struct Cache {
    std::optional<std::pair<NodePosition, NodePosition>> range;
    std::size_t len = 0;
  };
  struct CacheDiff {};
  static constexpr bool USES_DIFF = false;

  static Cache get_elem_cache(const Elem& e) { return {std::pair{e.pos, e.pos}, 1}; }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children);
  static CacheDiff cache_difference(const Cache&, const Cache&) { return {}; }
  static void add_diff(Cache&, const CacheDiff&) {}
  static void combine_diffs(CacheDiff&, const CacheDiff&) {}
  static CacheDiff diff_of_cache(const Cache&) { return {}; }
};

// "Elem { pos: .., id: .. }" and "Cache { range: .., len: .. }", for the
// tree's fatal messages.
std::string to_debug_string(const NodePosition& pos);
std::string to_debug_string(const ChildTreeTrait::Elem& e);
std::string to_debug_string(const ChildTreeTrait::Cache& c);

// The finder that descends by position: into the child whose range holds
// the key, else to where the key would go.
struct KeyQuery {
  const NodePosition& key;

  btree::Choice choose_child(std::span<const btree::Child<ChildTreeTrait::Cache>> children) const;
  btree::Choice confirm_leaf(const ChildTreeTrait::Elem& e) const;
};

struct ChildTree {
  btree::BTree<ChildTreeTrait> tree;
  std::unordered_map<common::TreeID, btree::LeafIndex, common::IdHash> id_to_leaf;

  void insert_child(NodePosition pos, common::TreeID id);
  void push_child_in_order(NodePosition pos, common::TreeID id);
};

// The children of one parent in position order.
class NodeChildren {
 public:
  static constexpr std::size_t kMaxSmallLen = 16;

  // An equal position already present stops the program.
  void insert_child(NodePosition pos, common::TreeID id);
  // `pos` must sort after every child there is.
  void push_child_in_order(NodePosition pos, common::TreeID id);
  void delete_child(common::TreeID id);
  void upgrade();

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  bool is_large() const { return std::holds_alternative<ChildTree>(v_); }
  // The position of the last child, none for no children.
  std::optional<NodePosition> last_position() const;
  // Calls f(const NodePosition&, TreeID) for every child in order.
  template <typename F>
  void for_each(F&& f) const;

 private:
  using Small = std::vector<std::pair<NodePosition, common::TreeID>>;
  std::variant<Small, ChildTree> v_;
};

template <typename F>
void NodeChildren::for_each(F&& f) const {
  if (const auto* small = std::get_if<Small>(&v_)) {
    for (const auto& [pos, id] : *small)
      f(pos, id);
    return;
  }
  auto it = std::get<ChildTree>(v_).tree.iter();
  while (auto e = it.next())
    f(e->pos, e->id);
}

// One node as the walks list it.
struct TreeNode {
  common::TreeID id;
  TreeParentId parent;
  fractional_index::FractionalIndex fractional_index;
  std::size_t index = 0;  // among its siblings
  common::IdFull last_move;
};

struct TreeNodeWithChildren {
  common::TreeID id;
  TreeParentId parent;
  fractional_index::FractionalIndex fractional_index;
  std::size_t index = 0;
  std::vector<TreeNodeWithChildren> children;

  TreeNodeWithChildren(common::TreeID id, TreeParentId parent,
                       fractional_index::FractionalIndex fractional_index, std::size_t index)
      : id(id),
        parent(std::move(parent)),
        fractional_index(std::move(fractional_index)),
        index(index) {}
  TreeNodeWithChildren(TreeNodeWithChildren&&) = default;
  TreeNodeWithChildren& operator=(TreeNodeWithChildren&&) = default;
  // Frees a deep hierarchy with a work list, not by recursion.
  ~TreeNodeWithChildren();

  // A map of "id", "parent", "meta", "index", "fractional_index" and
  // "children".
  common::DorvValue into_value() const;
};

struct TreeParentIdHash {
  std::size_t operator()(const TreeParentId& p) const;
};

class TreeState {
 public:
  TreeState(ContainerIdx idx, common::PeerID peer) : idx_(idx), peer_(peer) {}

  ContainerIdx container_idx() const { return idx_; }
  // The document's peer when the state was made.
  common::PeerID peer() const { return peer_; }

  // Puts `target` under `parent` at `position`. With the check, a parent
  // node that does not exist answers TreeNodeParentNotFound and a move under
  // the node itself or a descendant CyclicMoveError, changing nothing;
  // without it the caller vouches for the move.
  std::expected<void, common::DorvError> mov(
      common::TreeID target, TreeParentId parent, common::IdFull last_move,
      std::optional<fractional_index::FractionalIndex> position, bool with_check);
  // Whether `node` is `maybe_ancestor` or lies below it.
  bool is_ancestor_of(common::TreeID maybe_ancestor, const TreeParentId& node) const;
  // None for a node the tree does not have.
  std::optional<bool> is_node_deleted(common::TreeID id) const;
  const TreeStateNode* get_node(common::TreeID id) const;
  std::size_t node_count() const { return nodes_.size(); }
  // The children of `parent`, none when it never had any.
  const NodeChildren* children_of(const TreeParentId& parent) const;

  // Breadth first, siblings in order.
  std::vector<TreeNode> get_all_tree_nodes_under(const TreeParentId& parent) const;
  std::vector<TreeNodeWithChildren> get_all_hierarchy_nodes_under(const TreeParentId& parent) const;
  // The families below `parent`, each parent's children together: the order
  // in which a snapshot lists nodes.
  void bfs_all_nodes(const TreeParentId& parent, std::vector<TreeNode>& out) const;

  // The container state operations.
  std::expected<void, common::DorvError> apply_diff(const InternalDiff& diff,
                                                    const StateDiffContext& ctx);
  std::expected<LocalOpOutcome, common::DorvError> apply_local_op(const RawOp& raw, const Op& op);
  common::DorvValue get_value() const;
  // The node whose data map `id` is, when that node is alive.
  std::optional<common::TreeID> get_child_index(const common::ContainerID& id) const;
  bool contains_child(const common::ContainerID& id) const {
    return get_child_index(id).has_value();
  }
  bool is_state_empty() const { return nodes_.empty(); }

  // Snapshot bytes.
  void encode_snapshot_fast(std::vector<std::uint8_t>& out) const;
  static std::expected<TreeState, common::DorvError> decode_snapshot_fast(
      ContainerIdx idx, bytes::ByteView bytes, const StateDecodeContext& ctx);

 private:
  ContainerIdx idx_;
  common::PeerID peer_;
  std::unordered_map<common::TreeID, TreeStateNode, common::IdHash> nodes_;
  std::unordered_map<TreeParentId, NodeChildren, TreeParentIdHash> children_;
};

// The data map of a node.
common::ContainerID tree_node_meta(common::TreeID node);
// An optional parent as tree operations carry it: none is the root, the
// deleted-root identity the deleted root.
TreeParentId tree_parent_of(const std::optional<common::TreeID>& parent);

}  // namespace dorv::internal::state
