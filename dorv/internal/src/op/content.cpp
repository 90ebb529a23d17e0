/*
 * Carries out what list, map, tree and future content have in common: cutting, finding the
 * containers an operation creates, comparing and printing. Each function asks for the kinds in
 * turn and leaves the list details to InnerListOp. List content alone may span several atoms, so
 * the other kinds allow just the cut that returns them whole.
 */
#include "dorv/internal/op/content.h"

#include "dorv/base/panic.h"
#include "dorv/internal/arena/shared_arena.h"

namespace dorv::internal {

InnerContent InnerContent::slice(std::size_t from, std::size_t to) const {
  if (const auto* list = as_list()) {
    return list->slice(from, to);
  }
  if (from != 0 || to != 1) {
    base::panic("assertion failed: from == 0 && to == 1");
  }
  return *this;
}

// Appends to `out` without clearing it. A value counts when it is itself a container id; values
// nested inside it are not searched.
void InnerContent::created_children(const SharedArena& arena,
                                    std::vector<common::ContainerID>& out) const {
  const auto add_if_container = [&out](const common::DorvValue& value) {
    if (const auto* id = value.get<common::ContainerID>()) {
      out.push_back(*id);
    }
  };
  if (const auto* list = as_list()) {
    if (const auto* insert = list->get<list_op::Insert>()) {
      // A placeholder run holds no values.
      if (insert->slice.is_placeholder() || insert->slice.atom_len() == 0) {
        return;
      }
      for (const auto& value : arena.get_values({insert->slice.start, insert->slice.end})) {
        add_if_container(value);
      }
    } else if (const auto* set = list->get<list_op::Set>()) {
      add_if_container(set->value);
    }
    return;
  }
  if (const auto* map = as_map()) {
    // A map set without a value names no child.
    if (map->value) {
      add_if_container(*map->value);
    }
    return;
  }
  if (const auto* tree = as_tree()) {
    // The map container of a created node takes the node's own id.
    if (const auto node = tree->created_node()) {
      out.push_back(common::ContainerID::new_normal(node->id(), common::ContainerType::map()));
    }
  }
}

bool operator==(const InnerContent& a, const InnerContent& b) {
  const auto* ta = a.as_tree();
  const auto* tb = b.as_tree();
  // Trees are compared by the operation as_tree() points to. If one side alone is a tree the two
  // differ, and the variants are compared only when neither is.
  if (ta || tb) {
    return ta && tb && *ta == *tb;
  }
  return a.v_ == b.v_;
}

std::string to_debug_string(const InnerContent& content) {
  if (const auto* list = content.as_list()) {
    return "List(" + to_debug_string(*list) + ")";
  }
  if (const auto* map = content.as_map()) {
    return "Map(MapSet { key: " + common::to_debug_string(map->key) + ", value: " +
           (map->value ? "Some(" + common::to_debug_string(*map->value) + ")" : "None") + " })";
  }
  if (const auto* tree = content.as_tree()) {
    return std::visit(
        [](const auto& op) -> std::string {
          using T = std::decay_t<decltype(op)>;
          // Delete has no parent or position to print, so the shared branch for Create and Move
          // would not compile for it.
          if constexpr (std::is_same_v<T, TreeOp::Delete>) {
            return "Tree(Delete { target: " + common::to_debug_string(op.target) + " })";
          } else {
            return std::string(std::is_same_v<T, TreeOp::Create> ? "Tree(Create" : "Tree(Move") +
                   " { target: " + common::to_debug_string(op.target) + ", parent: " +
                   (op.parent ? common::to_debug_string(*op.parent) : std::string("None")) +
                   ", position: " + fractional_index::to_debug_string(op.position) + " })";
          }
        },
        tree->v);
  }
  // List, map and tree are ruled out by now, so as_future() is dereferenced without a test.
  return "Future { prop: " + std::to_string(content.as_future()->prop) + " }";
}

}  // namespace dorv::internal
