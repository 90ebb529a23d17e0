/*
 * Renders tree diffs as debug text, from a single parent up to a whole delta. The renderers nest:
 * a delta joins its items, an item renders its action, and an action renders its parent and
 * position. The two variants are visited with one overload per alternative, so an alternative that
 * no overload accepts does not compile.
 */
#include "dorv/internal/delta/tree.h"

namespace dorv::internal {

namespace {

// Create and Move print their position bare because they have one in any case; Delete and
// MoveInDelete come through here, and an absent position shows as None.
std::string optional_position(const std::optional<fractional_index::FractionalIndex>& p) {
  return p ? "Some(" + fractional_index::to_debug_string(*p) + ")" : "None";
}

}  // namespace

std::string to_debug_string(const TreeParentId& parent) {
  struct Visit {
    std::string operator()(const common::TreeID& id) const {
      return "Node(" + common::to_debug_string(id) + ")";
    }
    std::string operator()(TreeParentId::Root) const { return "Root"; }
    std::string operator()(TreeParentId::Deleted) const { return "Deleted"; }
    std::string operator()(TreeParentId::Unexist) const { return "Unexist"; }
  };
  return std::visit(Visit{}, parent.variant());
}

std::string to_debug_string(const TreeInternalDiff& diff) {
  struct Visit {
    std::string operator()(const TreeInternalDiff::Create& d) const {
      return "Create { parent: " + to_debug_string(d.parent) +
             ", position: " + fractional_index::to_debug_string(d.position) + " }";
    }
    std::string operator()(TreeInternalDiff::UnCreate) const { return "UnCreate"; }
    std::string operator()(const TreeInternalDiff::Move& d) const {
      return "Move { parent: " + to_debug_string(d.parent) +
             ", position: " + fractional_index::to_debug_string(d.position) + " }";
    }
    std::string operator()(const TreeInternalDiff::Delete& d) const {
      return "Delete { parent: " + to_debug_string(d.parent) +
             ", position: " + optional_position(d.position) + " }";
    }
    std::string operator()(const TreeInternalDiff::MoveInDelete& d) const {
      return "MoveInDelete { parent: " + to_debug_string(d.parent) +
             ", position: " + optional_position(d.position) + " }";
    }
  };
  return std::visit(Visit{}, diff.v);
}

std::string to_debug_string(const TreeDeltaItem& item) {
  return "TreeDeltaItem { target: " + common::to_debug_string(item.target) +
         ", action: " + to_debug_string(item.action) +
         ", last_effective_move_op_id: " + common::to_debug_string(item.last_effective_move_op_id) +
         " }";
}

std::string to_debug_string(const TreeDelta& delta) {
  std::string out = "TreeDelta{ diff: [\n";
  // The separator follows the last item too, and an empty delta gives the header line with the
  // closing brackets right after it.
  for (const TreeDeltaItem& item : delta.diff)
    out += "\t" + to_debug_string(item) + ", \n";
  out += "]}";
  return out;
}

}  // namespace dorv::internal
