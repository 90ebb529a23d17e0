// `EventHint`: how one local operation reads in the terms of events, in the
// positions and lengths a handler reports to its users. The transaction keeps
// the hints of each container in order and joins a hint into the previous
// one when both describe one run of typing, of list insertion or of
// deleting in one direction; the commit turns them into the container
// diffs of the commit's event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/internal/container/richtext/style.h"
#include "dorv/internal/event/doc_diff.h"
#include "dorv/internal/op/list_op.h"

namespace dorv::internal {

struct EventHint {
  // The text range [start, end) gets the style.
  struct Mark {
    common::InternalString key;
    common::DorvValue value;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  struct InsertText {
    StyleMeta styles;
    std::uint32_t pos = 0;
    // In event units.
    std::uint32_t event_len = 0;
    // In atoms.
    std::uint32_t unicode_len = 0;
  };
  struct DeleteText {
    // In event units.
    DeleteSpan span;
    std::uint32_t unicode_len = 0;
  };
  struct InsertList {
    std::size_t pos = 0;
    std::uint32_t len = 0;
  };
  struct SetList {
    std::size_t index = 0;
    common::DorvValue value;
  };
  struct Move {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    common::DorvValue value;
  };
  struct DeleteList {
    DeleteSpan span;
  };
  // None: the entry is removed.
  struct Map {
    common::InternalString key;
    std::optional<common::DorvValue> value;
  };
  struct Tree {
    std::vector<TreeDiffItem> items;
  };
  using Variant =
      std::variant<Mark, InsertText, DeleteText, InsertList, SetList, Move, DeleteList, Map, Tree>;

  Variant v;

  // The atoms of the operations the hint covers.
  std::size_t atom_len() const;
  bool can_merge(const EventHint& next) const;
  // Requires can_merge(next); any pair of variants that never merges stops
  // the program.
  void merge_right(const EventHint& next);
};

// Whether a deletion span (q, f) continues the span (p, e): a run of
// backspaces or of forward deletes at one place.
bool delete_spans_continue(const DeleteSpan& first, const DeleteSpan& second);

}  // namespace dorv::internal
