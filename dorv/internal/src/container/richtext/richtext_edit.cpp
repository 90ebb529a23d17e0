// The edits of the rich text state: where typed text goes, inserting text
// and elements, draining a range, and marking styles.
//
// GCC 12 takes the tree's unused second piece of a leaf update (an empty
// optional of a variant) for a value that may be read uninitialized once
// `update_leaf` is inlined into the drain; it never is read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "dorv/base/panic.h"
#include "dorv/internal/container/richtext/richtext_state.h"

namespace dorv::internal {

namespace {

// Whether typed text must stop before `anchor` rather than go past it: a
// Start anchor whose style is null or false or does not expand before, or
// an End anchor whose style expands after.
bool stops_typed_text(const StyleAnchor& anchor) {
  const StyleOp& op = *anchor.style;
  if (anchor.anchor_type == AnchorType::Start) {
    const bool* flag = op.value.get<bool>();
    return op.value.is_null() || (flag && !*flag) || !op.info.expand_before();
  }
  return op.info.expand_after();
}

}  // namespace

std::pair<std::size_t, btree::Cursor> RichtextState::find_best_insert_pos(std::size_t pos,
                                                                          PosType kind) const {
  btree::Cursor at;
  std::size_t entity = 0;
  if (pos == 0) {
    at = btree::Cursor{*tree_.first_leaf(), 0};
    if (elem(at.leaf).is_text())
      return {0, at};
  } else {
    // Just after the character holding the unit before `pos`.
    const Found before = query(pos - 1, kind);
    at = btree::Cursor{before.cursor.leaf, before.cursor.offset + 1};
    entity = before.entity_index + 1;
    if (at.offset < elem(at.leaf).entity_len())
      return {entity, at};
    const std::optional<btree::Cursor> next = tree_.next_elem(at.leaf);
    if (!next)
      return {entity, at};
    if (elem(next->leaf).is_text())
      return {entity, *next};
    at = *next;
  }
  // A run of anchors: walk past those that let typed text through.
  while (true) {
    const StyleAnchor* anchor = elem(at.leaf).anchor();
    if (!anchor)
      return {entity, at};
    if (stops_typed_text(*anchor))
      return {entity, at};
    ++entity;
    const std::optional<btree::Cursor> next = tree_.next_elem(at.leaf);
    if (!next)
      return {entity, btree::Cursor{at.leaf, 1}};
    at = *next;
  }
}

bool RichtextState::cache_hit_follows_anchor_rule(btree::Cursor hit) const {
  // A hit inside a text chunk is the place itself. At the chunk's start or
  // end anchors may share the position, and the anchor rule decides, not the
  // cache.
  const RichtextStateChunk& e = elem(hit.leaf);
  if (!e.is_text())
    return false;
  if (hit.offset > 0 && hit.offset < e.entity_len())
    return true;
  if (hit.offset == 0) {
    const std::optional<btree::ArenaIndex> prev = tree_.prev_same_level_in_node(hit.leaf.arena());
    return !prev || elem(btree::LeafIndex::from(*prev)).is_text();
  }
  const std::optional<btree::Cursor> next = tree_.next_elem(hit.leaf);
  return !next || elem(next->leaf).is_text();
}

std::pair<std::size_t, std::optional<btree::Cursor>>
RichtextState::get_entity_index_for_text_insert(std::size_t pos, PosType kind) {
  if (tree_.empty())
    return {0, std::nullopt};
  if (const std::optional<btree::Cursor> hit = try_get_cache_or_clean(pos, kind)) {
    if (cache_hit_follows_anchor_rule(*hit)) {
      const std::optional<std::size_t> start = get_cache_leaf_start_index(PosType::Entity);
      return {*start + hit->offset, hit};
    }
  }
  const auto [entity, at] = find_best_insert_pos(pos, kind);
  point_cache_at(at.leaf, entity - at.offset);
  return {entity, at};
}

btree::Cursor RichtextState::insert_at_entity_index(std::size_t entity_index,
                                                    bytes::BytesSlice bytes, common::IdFull id) {
  TextChunk chunk = TextChunk::make(std::move(bytes), id);
  if (style_ranges_)
    style_ranges_->insert(entity_index, chunk.unicode_len());
  btree::Cursor placed;
  if (tree_.empty()) {
    placed = tree_.push(RichtextStateChunk(std::move(chunk)));
  } else {
    std::optional<btree::Cursor> at = try_get_cache_or_clean(entity_index, PosType::Entity);
    if (!at)
      at = query_entity(entity_index).cursor;
    if (at->offset == 0) {
      // Text goes at the end of the element before, so it can grow it.
      if (const std::optional<btree::ArenaIndex> prev =
              tree_.prev_same_level_in_node(at->leaf.arena())) {
        const btree::LeafIndex p = btree::LeafIndex::from(*prev);
        at = btree::Cursor{p, elem(p).entity_len()};
      }
    }
    placed = tree_.insert_by_path(*at, RichtextStateChunk(std::move(chunk))).cursor;
  }
  point_cache_at(placed.leaf, entity_index - placed.offset);
  return placed;
}

std::pair<std::size_t, Styles> RichtextState::insert_elem_at_entity_index(std::size_t entity_index,
                                                                          RichtextStateChunk e) {
  clear_cache();
  Styles styles;
  if (tree_.empty()) {
    if (style_ranges_)
      styles = style_ranges_->insert(entity_index, e.entity_len());
    tree_.push(std::move(e));
    return {0, std::move(styles)};
  }
  const Found at = query_entity(entity_index);
  if (style_ranges_)
    styles = style_ranges_->insert(entity_index, e.entity_len());
  tree_.insert_by_path(at.cursor, std::move(e));
  return {at.event_index, std::move(styles)};
}

DrainOutcome RichtextState::drain_by_entity_index(std::size_t pos, std::size_t len,
                                                  const OnDrained& on_drained) {
  const std::size_t total = len_entity();
  if (pos + len > total)
    base::panic("pos: " + std::to_string(pos) + ", len: " + std::to_string(len) +
                ", self.len(): " + std::to_string(total));
  if (tree_.empty())
    base::panic("assertion failed: !self.tree.is_empty()");
  clear_cache();
  const Found start = query_entity(pos);
  if (len == 0)
    return {start.event_index, start.event_index};

  StyleRangeMap* ranges = style_ranges_.get();
  DrainOutcome out{start.event_index, start.event_index};
  const std::size_t offset = start.cursor.offset;
  if (offset + len <= elem(start.cursor.leaf).entity_len()) {
    tree_.update_leaf(start.cursor.leaf, [&](RichtextStateChunk& e) {
      btree::ElemChange<RichtextStateChunk> change{true, std::nullopt, std::nullopt};
      if (const StyleAnchor* anchor = e.anchor()) {
        if (anchor->anchor_type == AnchorType::End && ranges)
          ranges->remove_style_scanning_backward(*anchor->style, pos);
        if (on_drained)
          on_drained(e);
        e = RichtextStateChunk(TextChunk());
        return change;
      }
      TextChunk& text = *e.text_mut();
      if (on_drained)
        on_drained(RichtextStateChunk(text.slice(offset, offset + len)));
      auto [right, removed] = text.delete_by_entity_index(offset, len);
      out.end_event_index += removed;
      if (right)
        change.first = RichtextStateChunk(std::move(*right));
      return change;
    });
  } else {
    const Found end = query_entity(pos + len);
    out.end_event_index = end.event_index;
    btree::Drain<RichtextTreeTrait> drain(tree_, btree::QueryOutcome{start.cursor, start.found},
                                          btree::QueryOutcome{end.cursor, end.found});
    std::size_t entity = pos;
    while (std::optional<RichtextStateChunk> e = drain.next()) {
      if (const StyleAnchor* anchor = e->anchor();
          anchor && anchor->anchor_type == AnchorType::End && ranges)
        ranges->remove_style_scanning_backward(*anchor->style, entity);
      entity += e->entity_len();
      if (on_drained)
        on_drained(*e);
    }
  }
  if (ranges)
    ranges->delete_range(pos, pos + len);
  return out;
}

void RichtextState::mark_with_entity_index(std::size_t start, std::size_t end,
                                           const SharedStyleOp& style) {
  clear_cache();
  if (tree_.empty())
    base::panic("Cannot mark an empty tree");
  insert_elem_at_entity_index(end, RichtextStateChunk::new_style(style, AnchorType::End));
  insert_elem_at_entity_index(start, RichtextStateChunk::new_style(style, AnchorType::Start));
  ensure_style_ranges_mut().annotate(start, end + 2, style);
}

void RichtextState::annotate_style_range(std::size_t start, std::size_t end,
                                         const SharedStyleOp& style) {
  clear_cache();
  ensure_style_ranges_mut().annotate(start, end, style);
}

StyleRangeMap& RichtextState::ensure_style_ranges_mut() {
  clear_cache();
  if (!style_ranges_)
    style_ranges_ = std::make_unique<StyleRangeMap>();
  return *style_ranges_;
}

}  // namespace dorv::internal
