// The finders, the index conversions and the cursor cache of the rich text
// state.
#include "dorv/internal/container/richtext/richtext_state.h"

#include "dorv/base/panic.h"

namespace dorv::internal {

std::string to_debug_string(const PosCache& c) {
  return "PosCache { unicode_len: " + std::to_string(c.unicode_len) +
         ", bytes: " + std::to_string(c.bytes) + ", utf16_len: " + std::to_string(c.utf16_len) +
         ", entity_len: " + std::to_string(c.entity_len) + " }";
}

namespace {

// The finder comes back beside the cursor because the totals it gathers on the way down are what
// query() reads afterwards.
template <PosType Kind>
auto run_query(const RichtextTree& tree, std::size_t pos) {
  return tree.query_with_finder_return(IndexQuery<Kind>(pos));
}

}  // namespace

// The root cache holds the totals of the whole tree, so a length needs no walk over the leaves.
std::size_t RichtextState::len(PosType kind) const {
  return static_cast<std::size_t>(tree_.root_cache().get(kind));
}

const RichtextStateChunk& RichtextState::elem(btree::LeafIndex leaf) const {
  const auto e = tree_.get_elem(leaf);
  if (!e)
    base::panic("rich text: a cursor's leaf is gone");
  return *e;
}

// Descends with the finder for the wanted kind and derives the event index from that finder's
// totals, which saves a second walk. An empty tree panics here, so index_to_event_index and
// event_index_to_index test for it first.
RichtextState::Found RichtextState::query(std::size_t pos, PosType kind) const {
  auto finish = [this](const auto& result) {
    if (!result.first)
      base::panic("rich text: a query on an empty tree");
    const auto& q = result.second;
    Found f{result.first->cursor, result.first->found, q.entity_index(), 0};
    const RichtextStateChunk& e = elem(f.cursor.leaf);
    // The first term counts the characters left of the leaf. The offset is capped at the chunk's
    // length, and a style anchor adds nothing: with 7 characters before an anchor, the event index
    // is 7 whatever the offset in it.
    f.event_index = static_cast<std::size_t>(q.before.unicode_len) +
                    (e.is_text() ? std::min<std::size_t>(q.offset, e.unicode_len()) : 0);
    return f;
  };
  switch (kind) {
    case PosType::Bytes:
      return finish(run_query<PosType::Bytes>(tree_, pos));
    case PosType::Utf16:
      return finish(run_query<PosType::Utf16>(tree_, pos));
    // Event positions count characters just as unicode positions do, so both use one finder.
    case PosType::Unicode:
    case PosType::Event:
      return finish(run_query<PosType::Unicode>(tree_, pos));
    case PosType::Entity:
      return finish(run_query<PosType::Entity>(tree_, pos));
  }
  base::panic("rich text: unknown position kind");
}

RichtextState::Found RichtextState::query_entity(std::size_t entity_index) const {
  auto result = tree_.query_with_finder_return(EntityIndexQueryWithEventIndex(entity_index));
  if (!result.first)
    base::panic("rich text: a query on an empty tree");
  return {result.first->cursor, result.first->found, result.second.inner.entity_index(),
          result.second.event_index};
}

// Sums the caches of what lies before the cursor's leaf, then converts the entity offset inside
// the leaf. With 5 bytes before a leaf "aé", entity offset 2 gives 5 + 3 = 8 for Bytes.
std::size_t RichtextState::get_index_from_cursor(btree::Cursor cursor, PosType kind) const {
  std::int64_t sum = 0;
  tree_.visit_previous_caches(
      cursor, [&sum, kind](const PosCache& c) { sum += c.get(kind); },
      [&sum, kind](const RichtextStateChunk& e, std::size_t offset) {
        sum += static_cast<std::int64_t>(entity_offset_to_pos_type_offset(kind, e, offset));
      });
  return static_cast<std::size_t>(sum);
}

std::size_t RichtextState::index_to_event_index(std::size_t index, PosType kind) const {
  if (tree_.empty())
    return 0;
  if (kind == PosType::Event)
    return index;
  return query(index, kind).event_index;
}

std::size_t RichtextState::event_index_to_index(std::size_t event_index, PosType kind) const {
  if (tree_.empty())
    return 0;
  const Found f = query(event_index, PosType::Unicode);
  // The query has already counted entities; the other kinds need a walk back from the cursor.
  if (kind == PosType::Entity)
    return f.entity_index;
  return get_index_from_cursor(f.cursor, kind);
}

// Reads the cache when it names the same leaf but does not move it there otherwise. Inside text an
// entity offset is also a character offset, so it can be added to the leaf's start unchanged.
std::size_t RichtextState::cursor_to_event_index_cached(btree::Cursor cursor) {
  if (cursor_cache_ && cursor_cache_->leaf == cursor.leaf) {
    if (const std::optional<std::size_t> start = get_cache_leaf_start_index(PosType::Event)) {
      const RichtextStateChunk& e = elem(cursor.leaf);
      return *start + (e.is_text() ? cursor.offset : 0);
    }
  }
  return get_index_from_cursor(cursor, PosType::Event);
}

std::optional<btree::Cursor> RichtextState::try_get_cache_or_clean(std::size_t pos, PosType kind) {
  if (!cursor_cache_)
    return std::nullopt;
  // The cache is taken out first and put back only on a hit, so each early return below leaves it
  // empty.
  CursorCache cache = std::move(*cursor_cache_);
  cursor_cache_.reset();
  // A leaf that is gone is noticed by its generation before anything is
  // read from it.
  if (!tree_.contains(cache.leaf.arena()))
    return std::nullopt;
  // Starts are kept per position kind and worked out on first use, so a hit in a new kind costs
  // one walk and later ones none.
  std::optional<std::size_t>& start = cache.starts[static_cast<std::size_t>(kind)];
  if (!start)
    start = get_index_from_cursor({cache.leaf, 0}, kind);
  const std::size_t s = *start;
  if (pos < s)
    return std::nullopt;
  const btree::LeafIndex leaf = cache.leaf;
  // This comes before the length test so that a zero-length leaf, such as an anchor asked for in
  // characters, yields its front and not its end.
  if (pos == s) {
    cursor_cache_ = std::move(cache);
    return btree::Cursor{leaf, 0};
  }
  const RichtextStateChunk& e = elem(leaf);
  const std::size_t f = s + e.len(kind);
  if (pos > f)
    return std::nullopt;
  if (pos == f) {
    cursor_cache_ = std::move(cache);
    return btree::Cursor{leaf, e.entity_len()};
  }
  // A byte or UTF-16 position inside a character has no entity offset. For a leaf "aé" starting at
  // byte 10, position 12 falls within the "é" and counts as a miss.
  const std::optional<std::size_t> offset = pos_type_offset_to_entity_offset(kind, e, pos - s);
  if (!offset)
    return std::nullopt;
  cursor_cache_ = std::move(cache);
  return btree::Cursor{leaf, *offset};
}

std::optional<std::size_t> RichtextState::get_cache_leaf_start_index(PosType kind) {
  if (!cursor_cache_)
    return std::nullopt;
  std::optional<std::size_t>& start = cursor_cache_->starts[static_cast<std::size_t>(kind)];
  if (!start) {
    if (!tree_.contains(cursor_cache_->leaf.arena())) {
      cursor_cache_.reset();
      return std::nullopt;
    }
    start = get_index_from_cursor({cursor_cache_->leaf, 0}, kind);
  }
  return *start;
}

void RichtextState::set_cursor_cache_enabled(bool enabled) {
  cache_enabled_ = enabled;
  if (!enabled)
    clear_cache();
}

// Moving to another leaf drops the starts of all kinds. For the same leaf only the entity start is
// replaced, so the remembered starts of the other kinds must still hold.
void RichtextState::point_cache_at(btree::LeafIndex leaf, std::size_t entity_start) {
  if (!cache_enabled_)
    return;
  if (!cursor_cache_ || cursor_cache_->leaf != leaf)
    cursor_cache_ = CursorCache{leaf, {}};
  cursor_cache_->starts[static_cast<std::size_t>(PosType::Entity)] = entity_start;
}

}  // namespace dorv::internal
