// `InnerContent`: what one stored operation does: a list, movable-list or text
// operation, a map entry set, a tree operation (shared), or the kept content of
// an op on a container of a kind this version does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "dorv/common/container_id.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/encoding/owned_value.h"
#include "dorv/internal/op/list_op.h"
#include "dorv/internal/op/tree_op.h"

namespace dorv::internal {

class SharedArena;

// Sets `key` of a map to `value`; no value deletes the entry.
struct MapSet {
  common::InternalString key;
  std::optional<common::DorvValue> value;
  friend bool operator==(const MapSet&, const MapSet&) = default;
};

// The content of an op on a container of an unknown kind, kept opaque.
struct FutureContent {
  std::int32_t prop = 0;
  OwnedValue value;
  friend bool operator==(const FutureContent&, const FutureContent&) = default;
};

class InnerContent {
 public:
  using Variant = std::variant<InnerListOp, MapSet, std::shared_ptr<const TreeOp>, FutureContent>;

  InnerContent(InnerListOp op) : v_(std::move(op)) {}  // NOLINT: each variant is a content
  InnerContent(MapSet set) : v_(std::move(set)) {}     // NOLINT
  InnerContent(std::shared_ptr<const TreeOp> op) : v_(std::move(op)) {}  // NOLINT
  InnerContent(FutureContent content) : v_(std::move(content)) {}        // NOLINT

  const Variant& variant() const { return v_; }
  const InnerListOp* as_list() const { return std::get_if<InnerListOp>(&v_); }
  InnerListOp* as_list() { return std::get_if<InnerListOp>(&v_); }
  const MapSet* as_map() const { return std::get_if<MapSet>(&v_); }
  const TreeOp* as_tree() const {
    const auto* p = std::get_if<std::shared_ptr<const TreeOp>>(&v_);
    return p ? p->get() : nullptr;
  }
  const FutureContent* as_future() const { return std::get_if<FutureContent>(&v_); }

  // A list op's atom length; 1 for every other content.
  std::size_t atom_len() const { return as_list() ? as_list()->atom_len() : 1; }
  // Atoms from .. to - 1; map, tree and future content only as 0 .. 1.
  InnerContent slice(std::size_t from, std::size_t to) const;

  // Calls visitor(const ContainerID&) for every container this content brings
  // into existence or references as a value, in order: container values of a
  // list insert (read from the arena's value list under its lock), the value
  // of an element set or a map set, and the metadata map of a tree node a
  // Create makes.
  template <class Visitor>
  void visit_created_children(const SharedArena& arena, Visitor&& visitor) const;

  friend bool operator==(const InnerContent& a, const InnerContent& b);

 private:
  // The ids visit_created_children reports.
  void created_children(const SharedArena& arena, std::vector<common::ContainerID>& out) const;

  Variant v_;
};

template <class Visitor>
void InnerContent::visit_created_children(const SharedArena& arena, Visitor&& visitor) const {
  std::vector<common::ContainerID> children;
  created_children(arena, children);
  for (const auto& id : children) {
    visitor(id);
  }
}

std::string to_debug_string(const InnerContent& content);

}  // namespace dorv::internal
