// Pairing hints with ops, and the diff each hint makes.
#include "dorv/internal/txn/hint_diffs.h"

#include <cstdlib>
#include <map>
#include <unordered_map>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/common/mergeable.h"

namespace dorv::internal {

namespace {

constexpr const char* kUnreachable = "internal error: entered unreachable code";

// Where a deletion's delta starts: a backward span covers
// [pos + signed_len + 1, pos + 1).
std::size_t delete_start(const DeleteSpan& span) {
  // For example, pos 5 with signed_len -3 starts at 3 and deletes 3, 4 and 5, while pos 5 with
  // signed_len 3 starts at 5.
  return static_cast<std::size_t>(span.signed_len <= 0 ? span.pos + span.signed_len + 1 : span.pos);
}

TextDiff deletion_text(const DeleteSpan& span) {
  return delta::TextDeltaBuilder()
      .retain(delete_start(span))
      .delete_len(static_cast<std::size_t>(std::llabs(span.signed_len)))
      .build();
}

ListDiff deletion_list(const DeleteSpan& span) {
  return delta::DeltaRopeBuilder<delta::ArrayVec<ValueOrContainerId, 8>, delta::ListDeltaMeta>()
      .retain(delete_start(span))
      .delete_len(static_cast<std::size_t>(std::llabs(span.signed_len)))
      .build();
}

using ListBuilder =
    delta::DeltaRopeBuilder<delta::ArrayVec<ValueOrContainerId, 8>, delta::ListDeltaMeta>;

// Values packed at most eight to an item.
void insert_values(ListBuilder& builder, std::vector<ValueOrContainerId> values,
                   delta::ListDeltaMeta meta = {}) {
  // Twenty values become items of 8, 8 and 4. A full pack is flushed only when another value
  // arrives, so exactly eight values give one item and an empty list gives none.
  delta::ArrayVec<ValueOrContainerId, 8> pack;
  for (ValueOrContainerId& v : values) {
    if (pack.size() == 8) {
      builder.insert(std::exchange(pack, {}), meta);
    }
    pack.push(std::move(v));
  }
  if (pack.size() > 0) {
    builder.insert(std::move(pack), meta);
  }
}

// A hint with the ops, or parts of ops, that it describes. The pointer goes into the caller's hint
// list, which must outlive it.
struct Paired {
  const EventHint* hint;
  std::vector<Op> ops;
};

// Pairs a container's hints with its ops in order.
std::vector<Paired> pair_hints(const std::vector<EventHint>& hints, std::vector<Op> ops) {
  std::vector<Paired> out;
  std::size_t next = 0;
  // The rest of an op that was cut at the end of a hint. take hands it out before the next whole
  // op, which keeps the atoms in order.
  std::optional<Op> current;
  auto take = [&]() -> std::optional<Op> {
    if (current) {
      return std::exchange(current, std::nullopt);
    }
    if (next < ops.size()) {
      return std::move(ops[next++]);
    }
    return std::nullopt;
  };
  for (const EventHint& hint : hints) {
    // Once the ops are used up, the hints that remain get no pair and so make no diff.
    if (!current && next == ops.size()) {
      break;
    }
    const std::size_t need = hint.atom_len();
    Paired paired{&hint, {}};
    std::size_t sum = 0;
    // The second condition makes each hint ask for at least one op, even when it needs no atoms.
    while (sum < need || paired.ops.empty()) {
      std::optional<Op> op = take();
      if (!op) {
        break;
      }
      const std::size_t len = op->atom_len();
      // The op reaches past the end of the hint and is cut. With a need of 5 and ops of 3 and 4
      // atoms, the first op fits whole, then cut is 2: two atoms of the second op complete this
      // hint and the other two wait in current for the next one.
      if (sum + len > need) {
        const std::size_t cut = need - sum;
        if (cut == 0) {
          base::panic("Op/hint length mismatch");
        }
        current = op->slice(cut, len);
        paired.ops.push_back(op->slice(0, cut));
        sum += cut;
        break;
      }
      sum += len;
      paired.ops.push_back(std::move(*op));
    }
    // The ops ended in the middle of a hint, so hints and ops do not describe the same edits.
    if (sum != need) {
      base::panic("Op/hint length mismatch");
    }
    out.push_back(std::move(paired));
  }
  // The reverse case: atoms are left that no hint claims. Going on would lose their changes from
  // the event.
  if (current || next < ops.size()) {
    base::panic(std::string(kUnreachable) + ": Missing hint for op");
  }
  return out;
}

std::vector<ValueOrContainerId> values_of(const SharedArena& arena, const SliceRange& slice) {
  std::vector<ValueOrContainerId> out;
  for (common::DorvValue& v : arena.get_values({slice.start, slice.end})) {
    out.push_back(to_value_or_container_id(std::move(v)));
  }
  return out;
}

}  // namespace

// Groups the ops by container, pairs each group with that container's hints and turns each pair
// into diffs. Within a container the diffs keep the order of the edits, and a container may appear
// in several entries. A list insertion gives one diff per op, so the result can be longer than the
// list of hints.
std::vector<TxnContainerDiff> hints_to_diffs(const OpVec& ops, const EventHints& hints,
                                             common::Lamport lamport, common::PeerID peer,
                                             const SharedArena& arena) {
  std::unordered_map<ContainerIdx, std::vector<Op>, ContainerIdxHash> by_container;
  for (const Op& op : ops) {
    // The op is copied because the change that owns it is still to be inserted into the oplog. The
    // copies keep their order within the container, which pair_hints depends on.
    by_container[op.container].push_back(op);
  }

  std::vector<TxnContainerDiff> out;
  for (const auto& [idx, container_hints] : hints) {
    auto found = by_container.find(idx);
    if (found == by_container.end()) {
      continue;
    }
    for (Paired& paired : pair_hints(container_hints, std::move(found->second))) {
      std::size_t atoms = 0;
      for (const Op& op : paired.ops) {
        atoms += op.atom_len();
      }
      const EventHint::Variant& v = paired.hint->v;
      if (const auto* h = std::get_if<EventHint::Mark>(&v)) {
        delta::TextMeta style;
        style.insert(h->key, h->value);
        // The range is retained with the new style attached, so the text itself stays as it is.
        out.push_back({idx, delta::TextDeltaBuilder()
                                .retain(h->start)
                                .retain(h->end - h->start, std::move(style))
                                .build()});
      } else if (const auto* h = std::get_if<EventHint::InsertText>(&v)) {
        delta::TextDeltaBuilder builder;
        builder.retain(h->pos);
        const delta::TextMeta styles(h->styles.to_value_map());
        // A merged hint may span several ops, each with its own piece of the text. The pieces go
        // one after another into a single delta, under the hint's styles.
        for (const Op& op : paired.ops) {
          const InnerListOp* list = op.content.as_list();
          const list_op::InsertText* text = list ? list->get<list_op::InsertText>() : nullptr;
          if (!text) {
            base::panic(kUnreachable);
          }
          builder.insert(delta::StringSlice(text->slice), styles);
        }
        out.push_back({idx, builder.build()});
      } else if (const auto* h = std::get_if<EventHint::DeleteText>(&v)) {
        out.push_back({idx, deletion_text(h->span)});
      } else if (const auto* h = std::get_if<EventHint::InsertList>(&v)) {
        // Each op makes its own diff, and each diff applies to the list as the one before left it.
        // For a hint at 2 with ops of 3 and 2 values, the first diff inserts at 2 and the second
        // at 5.
        std::size_t cursor = h->pos;
        for (const Op& op : paired.ops) {
          const InnerListOp* list = op.content.as_list();
          const list_op::Insert* insert = list ? list->get<list_op::Insert>() : nullptr;
          if (!insert) {
            base::panic(kUnreachable);
          }
          std::vector<ValueOrContainerId> values = values_of(arena, insert->slice);
          const std::size_t n = values.size();
          ListBuilder builder;
          builder.retain(cursor);
          insert_values(builder, std::move(values));
          out.push_back({idx, builder.build()});
          cursor += n;
        }
      } else if (const auto* h = std::get_if<EventHint::SetList>(&v)) {
        ListBuilder builder;
        // Replacing an element is a deletion of one at the index followed by an insertion at the
        // same place.
        builder.retain(h->index).delete_len(1);
        insert_values(builder, {to_value_or_container_id(h->value)});
        out.push_back({idx, builder.build()});
      } else if (const auto* h = std::get_if<EventHint::Move>(&v)) {
        // The removal is built first and the insertion composed onto it, so the target index
        // counts positions after the element is gone. Moving b from 1 to 3 in a, b, c, d first
        // leaves a, c, d and then gives a, c, d, b.
        ListDiff moved = ListBuilder().retain(h->from).delete_len(1).build();
        ListBuilder to;
        to.retain(h->to);
        insert_values(to, {to_value_or_container_id(h->value)}, delta::ListDeltaMeta{true});
        moved.compose(to.build());
        out.push_back({idx, std::move(moved)});
      } else if (const auto* h = std::get_if<EventHint::DeleteList>(&v)) {
        out.push_back({idx, deletion_list(h->span)});
      } else if (const auto* h = std::get_if<EventHint::Map>(&v)) {
        ResolvedMapDelta map;
        std::optional<ValueOrContainerId> value;
        // A hint without a value leaves the entry's value empty, but the key is still reported as
        // updated.
        if (h->value) {
          std::optional<common::ContainerID> map_id = arena.get_container_id(idx);
          // The container's id is needed to translate the value, so an index unknown to the arena
          // is a broken invariant.
          if (!map_id) {
            base::panic("broken invariant: " + to_debug_string(idx) + " is not in the arena");
          }
          value = to_value_or_container_id(
              common::translate_mergeable_marker_value(*map_id, h->key.as_str(), *h->value));
        }
        map.updated.emplace(h->key, ResolvedMapValue{std::move(value), lamport, peer});
        out.push_back({idx, std::move(map)});
      } else if (const auto* h = std::get_if<EventHint::Tree>(&v)) {
        out.push_back({idx, TreeDiff{h->items}});
      }
      lamport += static_cast<common::Lamport>(atoms);
    }
  }
  return out;
}

// Wraps the diffs of one local transaction as a document diff, in the order given. Entries of the
// same container are not joined. Each diff is moved into a shared constant object, so later
// holders can share it without copying.
InternalDocDiff local_doc_diff(std::vector<TxnContainerDiff> diffs, common::InternalString origin,
                               Frontiers new_version) {
  std::vector<InternalContainerDiff> entries;
  entries.reserve(diffs.size());
  for (TxnContainerDiff& d : diffs) {
    entries.push_back({d.idx, false, DiffMode::linear,
                       std::make_shared<const ExternalDiff>(ExternalDiff{std::move(d.diff)})});
  }
  return {std::move(origin), TriggerKind::local, std::move(entries), std::move(new_version)};
}

}  // namespace dorv::internal
