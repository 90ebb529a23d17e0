// `RichtextState`: the content of one text container, its characters and
// style anchors in document order, in the B-tree of richtext_tree.h.
//
// Editing takes entity indexes; the conversions translate from and to the
// units callers count in. Where text typed at a position goes among the
// anchors that share the position is decided by the anchors' styles (see
// `get_entity_index_for_text_insert`). A cursor cache remembers the leaf
// where text was last inserted or placed and the indexes at which it starts,
// so typing character after character skips the descent and grows one
// chunk; every change other than text insertion clears it.
//
// Preconditions (positions within the text, a tree that is not empty where
// stated) are the callers' to keep: a broken one stops the program.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorv/internal/container/richtext/richtext_tree.h"
#include "dorv/internal/container/richtext/style_range_map.h"

namespace dorv::internal {

// The event indexes (before removal) of a drained range.
struct DrainOutcome {
  std::size_t start_event_index = 0;
  std::size_t end_event_index = 0;
  friend bool operator==(const DrainOutcome&, const DrainOutcome&) = default;
};

// A run of characters of consecutive ids at consecutive entity indexes.
struct TextEntityRange {
  common::ID id_start;
  std::size_t entity_start = 0;
  std::size_t entity_end = 0;
  std::size_t len = 0;
  friend bool operator==(const TextEntityRange&, const TextEntityRange&) = default;
};

// The ranges of one deletion: two inline before it allocates.
class TextEntityRanges {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const TextEntityRange& operator[](std::size_t i) const {
    return i < kInline ? inline_[i] : spill_[i - kInline];
  }
  TextEntityRange& back() { return size_ <= kInline ? inline_[size_ - 1] : spill_.back(); }
  void push_back(TextEntityRange r);
  std::vector<TextEntityRange> to_vector() const;

 private:
  static constexpr std::size_t kInline = 2;
  std::array<TextEntityRange, kInline> inline_{};
  std::vector<TextEntityRange> spill_;
  std::size_t size_ = 0;
};

class RichtextState {
 public:
  using OnDrained = std::function<void(const RichtextStateChunk&)>;

  RichtextState() = default;
  // A state of `elems` in order, built in one pass (no style ranges).
  static RichtextState from_chunks(std::vector<RichtextStateChunk> elems);

  const RichtextTree& tree() const { return tree_; }
  bool is_empty() const { return tree_.empty(); }
  std::size_t len(PosType kind) const;
  std::size_t len_entity() const { return len(PosType::Entity); }
  std::size_t len_unicode() const { return len(PosType::Unicode); }

  // Conversions; positions must lie within the text in their unit.
  std::size_t index_to_event_index(std::size_t index, PosType kind) const;
  std::size_t event_index_to_index(std::size_t event_index, PosType kind) const;
  std::size_t cursor_to_event_index_cached(btree::Cursor cursor);
  std::size_t get_index_from_cursor(btree::Cursor cursor, PosType kind) const;

  // Where text typed at `pos` goes: its entity index and, for a state that
  // is not empty, the cursor there.
  std::pair<std::size_t, std::optional<btree::Cursor>> get_entity_index_for_text_insert(
      std::size_t pos, PosType kind);
  // Inserts the text `bytes` (valid UTF-8), whose first character has `id`;
  // answers the cursor at its start.
  btree::Cursor insert_at_entity_index(std::size_t entity_index, bytes::BytesSlice bytes,
                                       common::IdFull id);
  // Inserts any element; answers the event index of the place and the
  // styles in effect there.
  std::pair<std::size_t, Styles> insert_elem_at_entity_index(std::size_t entity_index,
                                                             RichtextStateChunk elem);
  // Removes the entities [pos, pos + len), each removed element (text as the
  // removed part) handed to `on_drained` in order.
  DrainOutcome drain_by_entity_index(std::size_t pos, std::size_t len,
                                     const OnDrained& on_drained = nullptr);
  // The characters a deletion of `len` units at `pos` covers, as entity
  // ranges, style anchors skipped; empty when out of range.
  TextEntityRanges get_text_entity_ranges(std::size_t pos, std::size_t len, PosType kind) const;
  // Puts `style`'s Start anchor at `start` and its End anchor at `end` and
  // records the style over both and what lies between.
  void mark_with_entity_index(std::size_t start, std::size_t end, const SharedStyleOp& style);
  // Records `style` over the entities [start, end).
  void annotate_style_range(std::size_t start, std::size_t end, const SharedStyleOp& style);
  StyleRangeMap& ensure_style_ranges_mut();
  const StyleRangeMap* style_ranges() const { return style_ranges_.get(); }

  // Reading.
  std::string to_string() const;
  // Every element in order.
  void iter(const std::function<void(const RichtextStateChunk&)>& visit) const;
  // The text in pieces of one style set each, anchors left out.
  void iter_with_styles(const std::function<void(std::string_view, const Styles&)>& visit) const;

  // The cursor cache.
  std::optional<btree::Cursor> try_get_cache_or_clean(std::size_t pos, PosType kind);
  std::optional<std::size_t> get_cache_leaf_start_index(PosType kind);
  // With the cache off every lookup descends from the root; results are the
  // same.
  void set_cursor_cache_enabled(bool enabled);

 private:
  struct CursorCache {
    btree::LeafIndex leaf;
    std::array<std::optional<std::size_t>, kPosTypeCount> starts{};
  };
  struct Found {
    btree::Cursor cursor;
    bool found = false;
    std::size_t entity_index = 0;
    std::size_t event_index = 0;
  };

  Found query(std::size_t pos, PosType kind) const;
  Found query_entity(std::size_t entity_index) const;
  const RichtextStateChunk& elem(btree::LeafIndex leaf) const;
  std::pair<std::size_t, btree::Cursor> find_best_insert_pos(std::size_t pos, PosType kind) const;
  bool cache_hit_follows_anchor_rule(btree::Cursor hit) const;
  void point_cache_at(btree::LeafIndex leaf, std::size_t entity_start);
  void clear_cache() { cursor_cache_.reset(); }

  RichtextTree tree_;
  std::unique_ptr<StyleRangeMap> style_ranges_;
  std::optional<CursorCache> cursor_cache_;
  bool cache_enabled_ = true;
};

// Display: the plain text.
std::string to_string(const RichtextState& state);

}  // namespace dorv::internal
