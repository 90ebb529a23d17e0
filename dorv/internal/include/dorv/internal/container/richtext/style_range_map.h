// `StyleRangeMap`: which styles cover each entity position of a text, as runs
// of positions with one style set each, in a B-tree by length.
//
// A fresh map is one unstyled run of 2^62 - 1 positions and tracks nothing:
// insertions and deletions cost nothing until the first style is annotated.
// From then on the text state reports every insertion and deletion of
// entities, so the runs follow the text's positions exactly; the part beyond
// the text stays unstyled and is never read. Neighbouring runs with equal
// style sets merge wherever the tree meets them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "dorv/btree/btree.h"
#include "dorv/internal/container/richtext/style.h"

namespace dorv::internal {

// A run of `len` positions with one style set.
struct StyleRangeElem {
  Styles styles;
  std::uint64_t len = 0;

  std::size_t rle_len() const { return static_cast<std::size_t>(len); }
  bool can_merge(const StyleRangeElem& next) const { return styles == next.styles; }
  void merge_right(const StyleRangeElem& next) { len += next.len; }
  void merge_left(const StyleRangeElem& prev) { len += prev.len; }
  StyleRangeElem split(std::size_t pos);
  StyleRangeElem slice(std::size_t start, std::size_t end) const;
  // Takes in a run with the same style set wherever it lands.
  std::optional<StyleRangeElem> try_insert(std::size_t pos, StyleRangeElem&& other);
};

std::string to_debug_string(const StyleRangeElem& elem);

// The B-tree parameter of the map: every cache is a length.
struct RangeNumMapTrait {
  using Elem = StyleRangeElem;
  using Cache = std::uint64_t;
  using CacheDiff = std::int64_t;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) { return e.len; }
  static void calc_cache_internal(Cache& c, std::span<const btree::Child<Cache>> children) {
    c = 0;
    for (const auto& child : children)
      c += child.cache;
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return static_cast<CacheDiff>(now - before);
  }
  static void add_diff(Cache& c, const CacheDiff& d) { c += static_cast<Cache>(d); }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) {
    d = static_cast<CacheDiff>(static_cast<Cache>(d) + static_cast<Cache>(other));
  }
  static CacheDiff diff_of_cache(const Cache& c) { return static_cast<CacheDiff>(c); }
};

class StyleRangeMap {
 public:
  // The length of the unstyled run of a fresh map: 2^62 - 1.
  static constexpr std::uint64_t kInitialLen = 4'611'686'018'427'387'903ull;

  StyleRangeMap();
  static StyleRangeMap make_default() { return StyleRangeMap(); }

  bool has_style() const { return has_style_; }
  std::uint64_t len() const { return tree_.root_cache(); }
  const btree::BTree<RangeNumMapTrait>& tree() const { return tree_; }

  // `len` new positions at `pos`; answers the styles they carry. Text put at
  // the very start or the very end carries none; inside a run it carries the
  // run's; at a boundary the styles both neighbours share.
  Styles insert(std::uint64_t pos, std::uint64_t len);
  // The styles text inserted at `pos` would carry, without changing the map.
  StyleMeta get_styles_for_insert(std::uint64_t pos) const;
  // Removes the positions [start, end).
  void delete_range(std::uint64_t start, std::uint64_t end);
  // Adds `style` to every position of [start, end).
  void annotate(std::uint64_t start, std::uint64_t end, const SharedStyleOp& style);
  // Removes `style` from the run that ends at `pos` (the position of the
  // style's End anchor), walking back while the runs carry it; answers where
  // the style's run started.
  std::uint64_t remove_style_scanning_backward(const StyleOp& style, std::uint64_t pos);

  // The runs that carry styles, in order, as [start, end) and their styles.
  void iter(const std::function<void(std::uint64_t, std::uint64_t, const Styles&)>& visit) const;

 private:
  btree::BTree<RangeNumMapTrait> tree_;
  bool has_style_ = false;
};

}  // namespace dorv::internal
