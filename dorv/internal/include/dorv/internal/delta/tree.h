// The difference of a tree: what happened to each node, in order, and where
// a node hangs (`TreeParentId`).
//
// Debug form of a `TreeDelta`: "TreeDelta{ diff: [", a line break, one line
// per item (a tab, the item's debug form, ", " and a line break), then "]}".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorv/common/ids.h"
#include "dorv/fractional_index/fractional_index.h"

namespace dorv::internal {

// Where a node hangs: under a node, under the root, under the deleted root
// (the node and its subtree are deleted), or nowhere (the node does not
// exist, as before its creation). Codes Node 0, Root 1, Deleted 2, Unexist 3.
class TreeParentId {
 public:
  struct Root {
    friend bool operator==(Root, Root) = default;
  };
  struct Deleted {
    friend bool operator==(Deleted, Deleted) = default;
  };
  struct Unexist {
    friend bool operator==(Unexist, Unexist) = default;
  };
  using Variant = std::variant<common::TreeID, Root, Deleted, Unexist>;

  TreeParentId(common::TreeID node) : v_(node) {}  // NOLINT: a node is a parent
  TreeParentId(Root r) : v_(r) {}                  // NOLINT
  TreeParentId(Deleted d) : v_(d) {}               // NOLINT
  TreeParentId(Unexist u) : v_(u) {}               // NOLINT

  const Variant& variant() const { return v_; }
  std::uint8_t code() const { return static_cast<std::uint8_t>(v_.index()); }
  const common::TreeID* node() const { return std::get_if<common::TreeID>(&v_); }

  friend bool operator==(const TreeParentId&, const TreeParentId&) = default;

 private:
  Variant v_;
};

// The variants in this order.
struct TreeInternalDiff {
  struct Create {
    TreeParentId parent;
    fractional_index::FractionalIndex position;
    friend bool operator==(const Create&, const Create&) = default;
  };
  struct UnCreate {
    friend bool operator==(UnCreate, UnCreate) = default;
  };
  struct Move {
    TreeParentId parent;
    fractional_index::FractionalIndex position;
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Delete {
    TreeParentId parent;
    std::optional<fractional_index::FractionalIndex> position;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct MoveInDelete {
    TreeParentId parent;
    std::optional<fractional_index::FractionalIndex> position;
    friend bool operator==(const MoveInDelete&, const MoveInDelete&) = default;
  };
  using Variant = std::variant<Create, UnCreate, Move, Delete, MoveInDelete>;

  Variant v;
  friend bool operator==(const TreeInternalDiff&, const TreeInternalDiff&) = default;
};

struct TreeDeltaItem {
  common::TreeID target;
  TreeInternalDiff action;
  // The move that decided the node's place.
  common::IdFull last_effective_move_op_id;

  friend bool operator==(const TreeDeltaItem&, const TreeDeltaItem&) = default;
};

struct TreeDelta {
  std::vector<TreeDeltaItem> diff;
  friend bool operator==(const TreeDelta&, const TreeDelta&) = default;
};

// Debug forms: the variant or record name and its fields in order, as
// "Node(TreeID { .. })", "Root", "Create { parent: Root, position: .. }",
// "TreeDeltaItem { target: .., action: .., last_effective_move_op_id: .. }".
std::string to_debug_string(const TreeParentId& parent);
std::string to_debug_string(const TreeInternalDiff& diff);
std::string to_debug_string(const TreeDeltaItem& item);
std::string to_debug_string(const TreeDelta& delta);

}  // namespace dorv::internal
