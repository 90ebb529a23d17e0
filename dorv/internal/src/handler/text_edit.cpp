// The text handler's edits: range and boundary checks first, then one local
// operation per insert, and one per deleted run of characters, applied to the
// document's open transaction.
#include <limits>
#include <utility>

#include "dorv/base/panic.h"
#include "dorv/internal/handler/text_handler.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/txn/transaction.h"
#include "handler/text_errors.h"
#include "handler/utf8.h"

namespace dorv::internal {

namespace {

using text_errors::misuse_detached;
using text_errors::out_of_bound;

std::uint32_t u32(std::size_t v) {
  return static_cast<std::uint32_t>(v);
}

// A missing text state is a broken invariant and not a caller's mistake, hence the panic in place
// of an error.
state::RichtextState& text_state_of(state::State& state) {
  state::RichtextState* text = state.as_richtext();
  if (!text) {
    base::panic("a text handler's container holds no text state");
  }
  return *text;
}

// While this is false, a Unicode position equals the entity and event position, which the
// shortcuts in insert and delete rely on.
bool holds_style_ranges(const RichtextState& text) {
  return text.style_ranges() != nullptr;
}

// The entity ranges a deletion covers and the end of its event range, read
// under the state lock.
struct DeletePlan {
  // Held as a vector of its own, so it can be walked after the state lock is released, while the
  // operations are being applied.
  std::vector<TextEntityRange> ranges;
  std::size_t event_end = 0;
};

}  // namespace

// Runs the operation on the open transaction while holding the slot's lock. If none is open and
// the document can be edited, it starts one and looks again, since the slot was unlocked in
// between and may have changed.
template <typename F>
std::expected<void, common::DorvError> TextHandler::in_txn(F&& txn_op) const {
  const DorvDoc& doc = attached_->doc();
  while (true) {
    {
      // The inner scope ends the guard's life before start_auto_commit is called, so the slot is
      // not locked during that call.
      TxnGuard slot = doc->txn->lock();
      if (slot->has_value()) {
        return txn_op(**slot);
      }
      if (!doc->can_edit()) {
        return std::unexpected(common::DorvError::AutoCommitNotStarted{});
      }
    }
    doc->start_auto_commit();
  }
}

// A detached text is changed directly in its own state, with no operation or transaction. An
// attached one goes through in_txn, and the styles reported by insert_with_txn_and_attr are
// dropped, because without attributes there are none to report.
std::expected<void, common::DorvError> TextHandler::insert(std::size_t pos, std::string_view text,
                                                           PosType kind) const {
  if (!utf8::is_valid(text)) {
    return std::unexpected(text_errors::invalid_utf8());
  }
  if (!attached_) {
    auto len_in_kind = len(kind);
    if (pos > *len_in_kind) {
      return std::unexpected(out_of_bound(pos, *len_in_kind));
    }
    if (auto ok = validate_text_boundary(pos, kind); !ok) {
      return ok;
    }
    auto state = detached_->lock();
    const std::size_t entity = state->get_entity_index_for_text_insert(pos, kind).first;
    // A detached text has no operation to take an id from, so the default id is passed.
    state->insert_at_entity_index(
        entity,
        bytes::BytesSlice::from_bytes(
            bytes::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        common::IdFull{});
    return {};
  }
  // An empty insert still reports a bad position but returns before in_txn, so it neither opens a
  // transaction nor adds an operation.
  if (text.empty()) {
    auto len_in_kind = len(kind);
    if (!len_in_kind) {
      return std::unexpected(std::move(len_in_kind.error()));
    }
    if (pos > *len_in_kind) {
      return std::unexpected(out_of_bound(pos, *len_in_kind));
    }
    return validate_text_boundary(pos, kind);
  }
  return in_txn([&](Transaction& txn) -> std::expected<void, common::DorvError> {
    auto r = insert_with_txn_and_attr(txn, pos, text, nullptr, kind);
    if (!r) {
      return std::unexpected(std::move(r.error()));
    }
    return {};
  });
}

// Inserts the text with one operation and returns the styles in which the new text would differ
// from the asked attributes. It does not apply these differences itself; that is left to the
// caller.
std::expected<StyleOverrides, common::DorvError> TextHandler::insert_with_txn_and_attr(
    Transaction& txn, std::size_t pos, std::string_view text, const TextAttributes* attributes,
    PosType kind) const {
  if (text.empty()) {
    return StyleOverrides{};
  }
  if (!utf8::is_valid(text)) {
    return std::unexpected(text_errors::invalid_utf8());
  }
  if (!attached_) {
    return std::unexpected(misuse_detached());
  }
  const auto unicode_len = static_cast<std::uint32_t>(utf8::count_scalars(text));
  // The operation addresses the text by entity index, while the event hint uses the event index.
  // The two can differ once style ranges exist, so both are passed.
  const auto apply = [&](std::size_t entity_index, std::size_t event_index,
                         StyleMeta styles) -> std::expected<void, common::DorvError> {
    return txn.apply_local_op(
        attached_->container_idx(),
        raw_op::ListOp(raw_op::Insert{raw_op::Text{std::string(text), unicode_len}, entity_index}),
        EventHint{
            EventHint::InsertText{std::move(styles), u32(event_index), unicode_len, unicode_len}},
        attached_->doc().inner());
  };

  // Asked attributes rule out this shortcut, because the styles at the position must then be
  // compared.
  if (!attributes && kind == PosType::Unicode) {
    // The fast path: without style ranges a Unicode position is its own
    // entity and event position.
    auto fast =
        attached_->with_state([&](state::State& state) -> std::expected<bool, common::DorvError> {
          RichtextState& rich = text_state_of(state).get_mut();
          if (holds_style_ranges(rich)) {
            return false;
          }
          if (pos > rich.len_unicode()) {
            return std::unexpected(out_of_bound(pos, rich.len_unicode()));
          }
          return true;
        });
    if (!fast) {
      return std::unexpected(std::move(fast.error()));
    }
    // There are two layers of failure: the outer one from reaching the state, the inner one from
    // the range check. A plain false is no failure but sends the insert down the general path.
    if (!*fast) {
      return std::unexpected(std::move(fast->error()));
    }
    if (**fast) {
      if (auto r = apply(pos, pos, StyleMeta{}); !r) {
        return std::unexpected(std::move(r.error()));
      }
      return StyleOverrides{};
    }
  }

  if (kind != PosType::Entity) {
    auto len_in_kind = len(kind);
    if (!len_in_kind) {
      return std::unexpected(std::move(len_in_kind.error()));
    }
    if (pos > *len_in_kind) {
      return std::unexpected(out_of_bound(pos, *len_in_kind));
    }
  }
  if (auto ok = validate_text_boundary(pos, kind); !ok) {
    return std::unexpected(std::move(ok.error()));
  }

  struct Place {
    std::size_t entity_index = 0;
    std::size_t event_index = 0;
    StyleMeta styles;
  };
  // Gathers all that depends on the state in one visit, so the indexes and styles belong to the
  // same version of the text; the operation is applied after the visit has ended.
  auto place = attached_->with_state([&](state::State& state) -> Place {
    RichtextState& rich = text_state_of(state).get_mut();
    auto [entity_index, cursor] = rich.get_entity_index_for_text_insert(pos, kind);
    Place p;
    p.entity_index = entity_index;
    // An event position needs no conversion; other kinds are converted through the cursor. A
    // missing cursor is accepted only at entity index 0, where the event index stays 0.
    if (kind == PosType::Event) {
      p.event_index = pos;
    } else if (cursor) {
      p.event_index = rich.cursor_to_event_index_cached(*cursor);
    } else if (entity_index != 0) {
      base::panic("assertion failed: an insert into an empty text at entity index 0");
    }
    if (holds_style_ranges(rich)) {
      p.styles = rich.style_ranges()->get_styles_for_insert(entity_index);
    }
    return p;
  });
  if (!place) {
    return std::unexpected(std::move(place.error()));
  }

  // Compares inherited styles with the asked ones in two passes. If the place gives bold = true
  // and only italic = true is asked for, the first pass adds bold with a null value to switch it
  // off, and the second adds italic = true. Equal values add nothing. A null attributes pointer
  // keeps the inherited styles, whereas an empty set switches all of them off.
  StyleOverrides overrides;
  if (attributes) {
    for (const auto& [key, item] : place->styles.items()) {
      const auto asked = attributes->find(std::string(key.as_str()));
      if (asked != attributes->end() && asked->second == item.value) {
        continue;
      }
      overrides.emplace_back(key, asked != attributes->end() ? asked->second : common::DorvValue());
    }
    for (const auto& [key, value] : *attributes) {
      if (!place->styles.get(key)) {
        overrides.emplace_back(common::InternalString(key), value);
      }
    }
  }
  // Moves the styles into the event hint, so the comparison above has to come first.
  if (auto r = apply(place->entity_index, place->event_index, std::move(place->styles)); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return overrides;
}

namespace {

// Steps shared by both deletes: the range check and the boundary checks.
std::expected<void, common::DorvError> check_delete(const TextHandler& handler, std::size_t pos,
                                                    std::size_t len, PosType kind) {
  auto len_in_kind = handler.len(kind);
  if (!len_in_kind) {
    return std::unexpected(std::move(len_in_kind.error()));
  }
  // Tests for overflow without adding. With pos at the maximum and len 1, the sum would wrap to 0
  // and pass the range check below.
  if (pos > std::numeric_limits<std::size_t>::max() - len) {
    return std::unexpected(out_of_bound(std::numeric_limits<std::size_t>::max(), *len_in_kind));
  }
  if (pos + len > *len_in_kind) {
    return std::unexpected(out_of_bound(pos + len, *len_in_kind));
  }
  if (auto ok = handler.validate_text_boundary(pos, kind); !ok) {
    return ok;
  }
  // Both ends must lie on a boundary, or the deletion would cut through a character.
  return handler.validate_text_boundary(pos + len, kind);
}

}  // namespace

std::expected<void, common::DorvError> TextHandler::delete_(std::size_t pos, std::size_t len,
                                                            PosType kind) const {
  // Deleting nothing succeeds before any check, so even a position past the end is accepted.
  if (len == 0) {
    return {};
  }
  if (auto ok = check_delete(*this, pos, len, kind); !ok) {
    return ok;
  }
  if (!attached_) {
    auto state = detached_->lock();
    const TextEntityRanges ranges = state->get_text_entity_ranges(pos, len, kind);
    // Goes from the last range to the first, because removing a range shifts all that follow. With
    // ranges 2 to 4 and 7 to 9, removing the first one first would move the other to 5 to 7.
    for (std::size_t i = ranges.size(); i-- > 0;) {
      state->drain_by_entity_index(ranges[i].entity_start,
                                   ranges[i].entity_end - ranges[i].entity_start);
    }
    return {};
  }
  // The check above ran before the transaction was locked, so delete_with_txn_inline checks again
  // under it.
  return in_txn([&](Transaction& txn) { return delete_with_txn_inline(txn, pos, len, kind); });
}

// Plans the whole deletion in one visit to the state, then applies one operation per entity range
// inside the given transaction.
std::expected<void, common::DorvError> TextHandler::delete_with_txn_inline(Transaction& txn,
                                                                           std::size_t pos,
                                                                           std::size_t len,
                                                                           PosType kind) const {
  if (len == 0) {
    return {};
  }
  if (auto ok = check_delete(*this, pos, len, kind); !ok) {
    return ok;
  }
  if (!attached_) {
    return std::unexpected(misuse_detached());
  }
  auto plan = attached_->with_state([&](state::State& state) {
    RichtextState& rich = text_state_of(state).get_mut();
    std::size_t event_start = pos;
    std::size_t event_end = pos + len;
    // Converts both ends to event positions, unless they are Unicode positions in a text without
    // style ranges, where the numbers are already the same.
    if (kind != PosType::Unicode || holds_style_ranges(rich)) {
      event_start = rich.index_to_event_index(pos, kind);
      event_end = rich.index_to_event_index(pos + len, kind);
    }
    DeletePlan p;
    p.ranges = rich.get_text_entity_ranges(event_start, event_end - event_start, PosType::Event)
                   .to_vector();
    p.event_end = event_end;
    return p;
  });
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  std::size_t event_end = plan->event_end;
  // Back to front again, so the entity indexes planned for earlier ranges stay valid. event_end
  // steps back along with it: for events 3 to 10 in ranges of length 4 and 3, the last range is
  // reported at 7 with length 3, then the first at 3 with length 4.
  for (std::size_t i = plan->ranges.size(); i-- > 0;) {
    const TextEntityRange& r = plan->ranges[i];
    event_end -= r.len;
    // Length in entities, for the operation; r.len is the length in event units, for the hint.
    const auto entity_len = static_cast<std::int64_t>(r.entity_end - r.entity_start);
    auto applied = txn.apply_local_op(
        attached_->container_idx(),
        raw_op::ListOp(DeleteSpanWithId{
            r.id_start, DeleteSpan{static_cast<std::int64_t>(r.entity_start), entity_len}}),
        EventHint{EventHint::DeleteText{
            DeleteSpan{static_cast<std::int64_t>(event_end), static_cast<std::int64_t>(r.len)},
            static_cast<std::uint32_t>(entity_len)}},
        attached_->doc().inner());
    if (!applied) {
      return applied;
    }
  }
  return {};
}

}  // namespace dorv::internal
