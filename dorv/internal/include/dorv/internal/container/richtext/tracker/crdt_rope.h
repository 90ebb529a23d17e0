// `CrdtRope`: every element ever inserted into one sequence container within
// the replayed history, in document order, as `FugueSpan`s in a B-tree whose
// nodes cache the active length below them and how many spans carry a
// second status. Elements are never removed: a deletion counts, a version
// change flips `future` and undoes counts, so the rope can show any version
// of what it holds.
//
// Where a concurrent insertion lands: the new run's left origin is the
// element just before the position, its right origin the first element
// after it that is not in the future. The future elements in between (runs
// of concurrent operations) are read in order. A run anchored further out (a
// left origin that is neither ours nor inside a run already read) ends the
// scan. A run with our left origin is compared by right parent (its right
// origin's place, when that element shares our left origin): a parent after
// ours, or the same parent and a smaller peer, puts us after the run and
// after every run read since the last such decision; a parent before ours
// leaves that open while the runs anchored inside it are read; the same
// parent and a greater peer ends the scan. Two runs typed at one place
// concurrently thus never interleave, whatever order they are replayed in.
//
// A difference is read from a rope that shows one version in `status` and
// another in `diff_status`: retains, deletions and insertions in the first
// version's active positions, visiting only subtrees where some span carries
// a second status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/btree/btree.h"
#include "dorv/common/ids.h"
#include "dorv/internal/container/richtext/tracker/fugue_span.h"

namespace dorv::internal::tracker {

// The aggregate of a subtree: its active length and the number of its spans
// that carry a `diff_status`. Also the difference of two aggregates.
struct Cache {
  std::int32_t len = 0;
  std::int32_t changed_num = 0;
  friend bool operator==(const Cache&, const Cache&) = default;
};

std::string to_debug_string(const Cache& cache);

struct CrdtRopeTrait {
  using Elem = FugueSpan;
  using Cache = tracker::Cache;
  using CacheDiff = tracker::Cache;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) {
    return {static_cast<std::int32_t>(e.activated_len()), e.diff_status ? 1 : 0};
  }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = {};
    for (const auto& child : children)
      add_diff(c, child.cache);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return {wrapping_sub(now.len, before.len), wrapping_sub(now.changed_num, before.changed_num)};
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c.len = wrapping_add(c.len, d.len);
    c.changed_num = wrapping_add(c.changed_num, d.changed_num);
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { add_diff(d, other); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }

 private:
  static std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  }
  static std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  }
};

using RopeTree = btree::BTree<CrdtRopeTrait>;

// Finds an active position, a boundary at the end of the element before it
// (position 0 at the very first element, whatever its status).
struct ActiveLenQueryPreferLeft {
  std::int32_t left = 0;

  explicit ActiveLenQueryPreferLeft(std::int32_t target) : left(target) {}
  btree::Choice choose_child(std::span<const btree::Child<Cache>> children);
  btree::Choice confirm_leaf(const FugueSpan& e) const;
};

// Finds an active position, a boundary at the start of the element after it.
struct ActiveLenQueryPreferRight {
  std::int32_t left = 0;

  explicit ActiveLenQueryPreferRight(std::int32_t target) : left(target) {}
  btree::Choice choose_child(std::span<const btree::Child<Cache>> children);
  btree::Choice confirm_leaf(const FugueSpan& e) const;
};

// One status change for the elements `id_span` of the span in `leaf`: a new
// `future` when set, and a change of `delete_times`.
struct LeafUpdate {
  btree::LeafIndex leaf;
  common::IdSpan id_span;
  std::optional<bool> set_future;
  std::int16_t delete_times_diff = 0;
};

// One item of a difference.
struct CrdtRopeRetain {
  std::uint32_t len = 0;
  friend bool operator==(const CrdtRopeRetain&, const CrdtRopeRetain&) = default;
};
struct CrdtRopeInsert {
  RichtextChunk chunk;
  common::ID id;                           // the true identity of the first element
  std::optional<common::Lamport> lamport;  // none for placeholder content
  friend bool operator==(const CrdtRopeInsert&, const CrdtRopeInsert&) = default;
};
struct CrdtRopeDeleteItem {
  std::uint32_t len = 0;
  friend bool operator==(const CrdtRopeDeleteItem&, const CrdtRopeDeleteItem&) = default;
};
using CrdtRopeDelta = std::variant<CrdtRopeRetain, CrdtRopeInsert, CrdtRopeDeleteItem>;

std::string to_debug_string(const CrdtRopeDelta& item);

// The leaf holding the element with this id (the id index's answer).
using FindLeaf = std::function<btree::LeafIndex(common::ID)>;
// Called with every span (or piece of one) a deletion removes, before it
// changes.
using OnDeleted = std::function<void(const FugueSpan&)>;

// Where an insertion put its content, the leaf of the element it cut in two
// to make room, and the content with its origins.
struct RopeInsert {
  btree::Cursor cursor;
  std::optional<btree::LeafIndex> split;
  FugueSpan content;
};

class CrdtRope {
 public:
  const RopeTree& tree() const { return tree_; }
  bool empty() const { return tree_.empty(); }
  // The number of active elements.
  std::uint32_t len() const { return static_cast<std::uint32_t>(tree_.root_cache().len); }
  const FugueSpan& elem(btree::LeafIndex leaf) const { return *tree_.get_elem(leaf); }

  // Inserts `content` (its origins not set) at active position `pos`, at
  // most `len()`; an empty rope takes it at 0.
  RopeInsert insert(std::size_t pos, FugueSpan content, const FindLeaf& find_leaf);
  // Deletes `len` active elements from `pos`, the first of which the
  // deleting operation named `target_start_id`; a reversed deletion of more
  // than one is as many single deletions from the last element down. Spans
  // without a true identity take the one the deletion names. Answers the
  // leaves made by cutting spans. The range must lie within `len()`.
  std::vector<btree::LeafIndex> delete_range(common::ID target_start_id, std::size_t pos,
                                             std::size_t len, bool reverse,
                                             const OnDeleted& on_deleted);
  // Applies status changes, to `diff_status` (made from `status` when
  // absent) when `with_diff_status` is set; answers the leaves made by
  // cutting spans.
  std::vector<btree::LeafIndex> update(std::span<const LeafUpdate> updates, bool with_diff_status);
  void clear_diff_status();
  // The difference from the version in `status` to the one in
  // `diff_status`, in the first one's active positions; with `backwards`
  // the difference from the `diff_status` version to the `status` one, in
  // the `diff_status` version's positions.
  std::vector<CrdtRopeDelta> get_diff(bool backwards = false) const;
  // The true identity of the active element at `pos` and how many active
  // elements of its span follow from there (itself included).
  std::optional<std::pair<common::ID, std::uint32_t>> active_real_span_at(std::size_t pos) const;

 private:
  // Where an element, named by its id, would be the right parent of a run
  // with left origin `origin_left`: its place, when its own left origin is
  // `origin_left`.
  std::optional<btree::Cursor> right_parent_of(const std::optional<common::CompactId>& origin_right,
                                               const std::optional<common::CompactId>& origin_left,
                                               const FindLeaf& find_leaf) const;

  RopeTree tree_;
};

}  // namespace dorv::internal::tracker
