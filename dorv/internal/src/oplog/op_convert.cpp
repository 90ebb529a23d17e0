/*
 * Turns raw op content into the form the history stores, in which inserted values and text live in
 * the shared arena and the op keeps only their ranges, and records the parent of each container an
 * op creates. Conversion and linking are separate steps: inner_convert_op builds the op, and the
 * link functions then visit its content for created children. One link function registers without
 * a limit check of its own, the other reports the arena's refusal.
 */
#include "dorv/internal/oplog/op_convert.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "dorv/base/panic.h"

namespace dorv::internal {

namespace {

InnerListOp convert_insert(SharedArena& arena, raw_op::Insert insert) {
  // A list insert carries either values or text. Values need no length check, because their range
  // comes straight from the arena.
  if (auto* values = std::get_if<std::vector<common::DorvValue>>(&insert.slice)) {
    const auto range = arena.alloc_values(*values);
    return list_op::Insert{SliceRange{range.start, range.end}, insert.pos};
  }
  auto& text = std::get<raw_op::Text>(insert.slice);
  // The stored op has a 32-bit position, and the cast below would silently cut a larger one.
  if (insert.pos > std::numeric_limits<std::uint32_t>::max()) {
    base::panic("text position " + std::to_string(insert.pos) + " does not fit 32 bits");
  }
  const auto stored = arena.alloc_str_with_slice(text.text);
  // The stated length goes into the op, so it must match what the arena counted or the op would
  // cover a different number of counters than its text has. It counts Unicode scalars, not bytes:
  // "né" is 2, though it takes 3 bytes in UTF-8.
  if (stored.unicode.end - stored.unicode.start != text.unicode_len) {
    base::panic("text insert of " + std::to_string(stored.unicode.end - stored.unicode.start) +
                " Unicode scalars stated as " + std::to_string(text.unicode_len));
  }
  // The arena holds the text now; the caller's buffer goes with `insert`.
  return list_op::InsertText{stored.bytes, stored.unicode.start, text.unicode_len,
                             static_cast<std::uint32_t>(insert.pos)};
}

InnerContent convert_list(SharedArena& arena, raw_op::ListOp op) {
  return std::visit(
      [&arena](auto&& v) -> InnerContent {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, raw_op::Insert>) {
          return convert_insert(arena, std::move(v));
        } else {
          // Other list operations carry nothing for the arena and keep their content as it is.
          return InnerListOp(std::move(v));
        }
      },
      std::move(op));
}

}  // namespace

Op inner_convert_op(SharedArena& arena, RawOpContent content, common::Counter counter,
                    ContainerIdx container) {
  InnerContent converted = std::visit(
      [&arena](auto&& v) -> InnerContent {
        using T = std::decay_t<decltype(v)>;
        // Only list operations go through the arena; other content moves over unchanged.
        if constexpr (std::is_same_v<T, raw_op::ListOp>) {
          return convert_list(arena, std::move(v));
        } else {
          return InnerContent(std::move(v));
        }
      },
      std::move(content));
  return Op(counter, container, std::move(converted));
}

void register_container_and_parent_link(SharedArena& arena, const common::ContainerID& child,
                                        const Op& op) {
  // The child needs an index before a parent can be set for it. The parent is the container the
  // creating op belongs to.
  const ContainerIdx child_idx = arena.register_container(child);
  arena.with_containers_mut(
      [&](ArenaContainers& table) { table.set_parent(child_idx, op.container); });
}

void link_created_children(SharedArena& arena, const Op& op) {
  op.content.visit_created_children(arena, [&](const common::ContainerID& child) {
    register_container_and_parent_link(arena, child, op);
  });
}

// Stops at the first refusal, though the visitor has to run to its end: later children are skipped
// and the first error is kept. Children linked before the refusal stay linked.
std::expected<void, ArenaLimit> try_link_created_children(SharedArena& arena, const Op& op) {
  std::optional<ArenaLimit> refused;
  op.content.visit_created_children(arena, [&](const common::ContainerID& child) {
    if (refused) {
      return;
    }
    const auto child_idx = arena.try_register_container(child);
    if (!child_idx) {
      refused = child_idx.error();
      return;
    }
    arena.with_containers_mut(
        [&](ArenaContainers& table) { table.set_parent(*child_idx, op.container); });
  });
  if (refused) {
    return std::unexpected(*refused);
  }
  return {};
}

}  // namespace dorv::internal
