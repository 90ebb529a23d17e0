// `InsertSet`: where the elements of one run of inserted ids live in the
// tracker's rope: pieces of consecutive ids in id order, each naming the
// rope leaf that holds it. A set starts as one piece and is cut as the rope
// cuts and joins its spans. Short lists of pieces stay a vector (one piece
// without allocating); a set cut into 32 pieces or more moves into a B-tree
// of its own, found by length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dorv/btree/btree.h"
#include "dorv/common/ids.h"

namespace dorv::internal::tracker {

// `len` consecutive ids of a run live in `leaf`.
struct Insert {
  btree::LeafIndex leaf;
  std::uint32_t len = 0;

  std::size_t rle_len() const { return len; }
  bool can_merge(const Insert& next) const { return leaf == next.leaf; }
  void merge_right(const Insert& next) { len += next.len; }
  void merge_left(const Insert& prev) { len += prev.len; }
  Insert split(std::size_t pos);
  Insert slice(std::size_t from, std::size_t to) const {
    return {leaf, static_cast<std::uint32_t>(to - from)};
  }
  friend bool operator==(const Insert&, const Insert&) = default;
};

std::string to_debug_string(const Insert& piece);

struct InsertSetBTreeTrait {
  using Elem = Insert;
  using Cache = std::int32_t;
  using CacheDiff = std::int32_t;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) { return static_cast<std::int32_t>(e.len); }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    std::uint32_t sum = 0;
    for (const auto& child : children)
      sum += static_cast<std::uint32_t>(child.cache);
    c = static_cast<std::int32_t>(sum);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                     static_cast<std::uint32_t>(before));
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) + static_cast<std::uint32_t>(d));
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { add_diff(d, other); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }
};

using InsertSetTree = btree::BTree<InsertSetBTreeTrait>;

// One range of a set's offsets (from .. to) that now lives in `leaf`.
struct InsertSetUpdate {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  btree::LeafIndex leaf;
};

// The piece count at which a set's vector of pieces moves into a B-tree.
inline constexpr std::size_t kLargeInsertSetPieces = 32;
// The largest set `update_many` rewrites id by id.
inline constexpr std::uint32_t kUpdateManyExpandLimit = 256;

class InsertSet {
 public:
  // One piece: `len` ids in `leaf`.
  InsertSet(btree::LeafIndex leaf, std::uint32_t len) : one_{leaf, len}, len_(len) {}

  std::uint32_t len() const { return len_; }
  bool is_large() const { return large_ != nullptr; }
  // The pieces in id order (for the small form) or read from the tree.
  std::vector<Insert> pieces() const;
  // Small form only: the last piece, which joins a run typed into one leaf.
  const Insert& last_piece() const { return pieces_view().back(); }
  void extend_last_piece(std::uint32_t n);

  // The leaf of the id at `offset` (below `len()`).
  btree::LeafIndex get_insert(std::uint32_t offset) const;
  // Calls f(leaf, from, to) for every piece overlapping offsets start .. end,
  // in order, clipped to them.
  template <class F>
  void iter_range(std::uint32_t start, std::uint32_t end, F&& f) const;
  // Offsets from .. to now live in `leaf`.
  void update(std::uint32_t from, std::uint32_t to, btree::LeafIndex leaf);
  // The same for each range, in order.
  void update_many(std::span<const InsertSetUpdate> ranges);

 private:
  std::span<const Insert> pieces_view() const {
    return many_.empty() ? std::span<const Insert>(&one_, 1) : std::span<const Insert>(many_);
  }
  void set_pieces(std::vector<Insert> pieces);
  void make_large();
  // Large form: offsets from .. to of the piece in tree leaf `piece` (within
  // it) now live in `leaf`.
  void cut_piece(btree::LeafIndex piece, std::uint32_t from, std::uint32_t to,
                 btree::LeafIndex leaf);

  // Small form: the one piece, or `many_` when there are several.
  Insert one_;
  std::vector<Insert> many_;
  std::uint32_t len_ = 0;
  std::unique_ptr<InsertSetTree> large_;
};

template <class F>
void InsertSet::iter_range(std::uint32_t start, std::uint32_t end, F&& f) const {
  if (start >= end)
    return;
  if (!large_) {
    std::uint32_t pos = 0;
    for (const Insert& piece : pieces_view()) {
      const std::uint32_t lo = std::max(pos, start);
      const std::uint32_t hi = std::min(pos + piece.len, end);
      if (lo < hi)
        f(piece.leaf, lo, hi);
      pos += piece.len;
      if (pos >= end)
        return;
    }
    return;
  }
  const auto found =
      large_->query_with_finder_return(btree::LengthFinder<btree::CacheIsLength>(start)).first;
  if (!found)
    return;
  std::uint32_t pos = start - static_cast<std::uint32_t>(found->cursor.offset);
  // Mostly the range lies inside the piece found.
  if (const Insert first = *large_->get_elem(found->cursor.leaf); pos + first.len >= end) {
    f(first.leaf, start, end);
    return;
  }
  auto walk = large_->iter_range(btree::Cursor{found->cursor.leaf, 0}, std::nullopt, true);
  while (auto piece = walk.next()) {
    const Insert& e = piece->leaf->elem;
    const std::uint32_t lo = std::max(pos, start);
    const std::uint32_t hi = std::min(pos + e.len, end);
    if (lo >= hi)
      return;
    f(e.leaf, lo, hi);
    pos += e.len;
  }
}

}  // namespace dorv::internal::tracker
