// The B-tree of rich text and its finders. Every subtree caches its length
// in four units (characters, bytes, UTF-16 units, entities), so a position in
// any unit is found with one descent.
//
// A finder descends into the first child whose length in its unit is
// strictly greater than what remains of the position: a position on the
// boundary of two elements goes to the later one, and elements without
// length in the unit (anchors, for every unit but entities) are passed over.
// Past the last child it takes the last one, not found. In the leaf a byte or
// UTF-16 offset becomes the index of the character holding it (rounding
// down), and an anchor reached by a search in any unit but entities gives
// offset 1, after the anchor. Cursor offsets are always entity offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dorv/btree/btree.h"
#include "dorv/internal/container/richtext/text_chunk.h"

namespace dorv::internal {

struct PosCache {
  std::int32_t unicode_len = 0;
  std::int32_t bytes = 0;
  std::int32_t utf16_len = 0;
  std::int32_t entity_len = 0;

  std::int64_t get(PosType kind) const {
    switch (kind) {
      case PosType::Bytes:
        return bytes;
      case PosType::Utf16:
        return utf16_len;
      case PosType::Unicode:
      case PosType::Event:
        return unicode_len;
      case PosType::Entity:
        return entity_len;
    }
    return 0;
  }
  void add(const PosCache& o) {
    unicode_len += o.unicode_len;
    bytes += o.bytes;
    utf16_len += o.utf16_len;
    entity_len += o.entity_len;
  }
  void sub(const PosCache& o) {
    unicode_len -= o.unicode_len;
    bytes -= o.bytes;
    utf16_len -= o.utf16_len;
    entity_len -= o.entity_len;
  }
  friend bool operator==(const PosCache&, const PosCache&) = default;
};

std::string to_debug_string(const PosCache& c);

struct RichtextTreeTrait {
  using Elem = RichtextStateChunk;
  using Cache = PosCache;
  using CacheDiff = PosCache;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) {
    return {static_cast<std::int32_t>(e.unicode_len()), static_cast<std::int32_t>(e.bytes_len()),
            static_cast<std::int32_t>(e.utf16_len()), static_cast<std::int32_t>(e.entity_len())};
  }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = {};
    for (const auto& child : children)
      c.add(child.cache);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    CacheDiff d = now;
    d.sub(before);
    return d;
  }
  static void add_diff(Cache& c, const CacheDiff& d) { c.add(d); }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { d.add(other); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }
};

using RichtextTree = btree::BTree<RichtextTreeTrait>;

// `IndexQuery` in `Kind`, which also keeps the lengths of everything it
// passed over (so it answers `IndexQueryWithEntityIndex` as well).
template <PosType Kind>
struct IndexQuery {
  std::uint64_t left = 0;
  PosCache before;
  std::size_t offset = 0;

  explicit IndexQuery(std::uint64_t target) : left(target) {}

  btree::Choice choose_child(std::span<const btree::Child<PosCache>> children) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      const auto m = static_cast<std::uint64_t>(children[i].cache.get(Kind));
      if (left < m)
        return {i, true};
      left -= m;
      before.add(children[i].cache);
    }
    const PosCache& last = children.back().cache;
    left += static_cast<std::uint64_t>(last.get(Kind));
    before.sub(last);
    return {children.size() - 1, false};
  }

  btree::Choice confirm_leaf(const RichtextStateChunk& e) {
    const TextChunk* t = e.text();
    if (!t) {
      if constexpr (Kind == PosType::Entity) {
        offset = static_cast<std::size_t>(left);
        return {offset, left < 1};
      }
      offset = 1;
      return {1, false};
    }
    if constexpr (Kind == PosType::Bytes) {
      offset = t->utf8_offset_to_unicode(static_cast<std::size_t>(left)).index;
      return {offset, left < t->bytes_len()};
    } else if constexpr (Kind == PosType::Utf16) {
      offset = t->utf16_offset_to_unicode(static_cast<std::size_t>(left)).index;
      return {offset, left < t->utf16_len()};
    } else {
      offset = static_cast<std::size_t>(left);
      return {offset, left < t->unicode_len()};
    }
  }

  // The entity index and the event index of the position found.
  std::size_t entity_index() const { return static_cast<std::size_t>(before.entity_len) + offset; }
};

// The same finder, asked for the entity index of what it found.
template <PosType Kind>
using IndexQueryWithEntityIndex = IndexQuery<Kind>;

// `EntityIndexQueryWithEventIndex`: by entities, keeping the event index.
struct EntityIndexQueryWithEventIndex {
  IndexQuery<PosType::Entity> inner;
  std::size_t event_index = 0;

  explicit EntityIndexQueryWithEventIndex(std::uint64_t target) : inner(target) {}

  btree::Choice choose_child(std::span<const btree::Child<PosCache>> children) {
    return inner.choose_child(children);
  }
  btree::Choice confirm_leaf(const RichtextStateChunk& e) {
    const btree::Choice c = inner.confirm_leaf(e);
    event_index = static_cast<std::size_t>(inner.before.unicode_len) +
                  (e.is_text() ? std::min<std::size_t>(c.at, e.unicode_len()) : 0);
    return c;
  }
};

}  // namespace dorv::internal
