// Two parameter types for testing the tree.
//
// `TagRunTrait`: runs of one tag, `len` units long; the model of a tree is the
// vector of the tags of its units. Odd tags merge with an equal neighbour at
// an element's ends; even tags are absorbed anywhere inside an element of
// the same tag. Its cache (length and tag-weighted length) is kept by
// differences.
//
// `RangeTrait`: elements of length 1 that never merge, with a cache of the
// first and last value of a subtree and its count, kept only by
// recomputation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dorv/btree/btree.h"

namespace dorv::btree::test {

struct TagRun {
  std::uint32_t tag = 0;
  std::size_t len = 1;

  std::size_t rle_len() const { return len; }
  bool can_merge(const TagRun& next) const { return tag % 2 == 1 && tag == next.tag; }
  void merge_right(const TagRun& next) { len += next.len; }
  void merge_left(const TagRun& prev) { len += prev.len; }
  TagRun split(std::size_t pos) {
    TagRun right{tag, len - pos};
    len = pos;
    return right;
  }
  TagRun slice(std::size_t start, std::size_t end) const { return {tag, end - start}; }
  // Sets the tag of [start, end) to what `f` makes of it; the pieces after
  // this element's first part follow it.
  template <typename F>
  UpdateSplit<TagRun> update_with_split(std::size_t start, std::size_t end, F&& f) {
    UpdateSplit<TagRun> out;
    std::optional<TagRun> tail;
    if (end < len)
      tail = TagRun{tag, len - end};
    TagRun middle{f(tag), end - start};
    if (start == 0) {
      *this = TagRun{middle.tag, middle.len};
      out.first = tail;
    } else {
      len = start;
      out.first = middle;
      out.second = tail;
    }
    return out;
  }
  std::optional<TagRun> try_insert(std::size_t, TagRun&& incoming) {
    if (tag % 2 == 0 && incoming.tag == tag) {
      len += incoming.len;
      return std::nullopt;
    }
    return std::optional<TagRun>(std::move(incoming));
  }
  friend bool operator==(const TagRun&, const TagRun&) = default;
};

inline std::string to_debug_string(const TagRun& r) {
  return "TagRun { tag: " + std::to_string(r.tag) + ", len: " + std::to_string(r.len) + " }";
}

struct RunCache {
  std::int64_t len = 0;
  std::int64_t weight = 0;
  friend bool operator==(const RunCache&, const RunCache&) = default;
};

inline std::string to_debug_string(const RunCache& c) {
  return "RunCache { len: " + std::to_string(c.len) + ", weight: " + std::to_string(c.weight) +
         " }";
}

struct TagRunTrait {
  using Elem = TagRun;
  using Cache = RunCache;
  using CacheDiff = RunCache;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) {
    const auto len = static_cast<std::int64_t>(e.len);
    return {len, wrapping_mul(len, std::int64_t{e.tag})};
  }
  static void calc_cache_internal(Cache& c, std::span<const Child<Cache>> children) {
    c = {};
    for (const auto& child : children)
      add_diff(c, child.cache);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return {wrapping_sub(now.len, before.len), wrapping_sub(now.weight, before.weight)};
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c.len = wrapping_add(c.len, d.len);
    c.weight = wrapping_add(c.weight, d.weight);
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { add_diff(d, other); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }

 private:
  // Two's-complement arithmetic without signed overflow: random runs may
  // carry any weight.
  static std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
  }
  static std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
  }
  static std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
  }
};

struct Pos {
  std::int64_t value = 0;
  std::size_t rle_len() const { return 1; }
  friend bool operator==(const Pos&, const Pos&) = default;
};

inline std::string to_debug_string(const Pos& p) {
  return "Pos(" + std::to_string(p.value) + ")";
}

struct RangeCache {
  std::optional<std::pair<std::int64_t, std::int64_t>> range;
  std::int64_t len = 0;
  friend bool operator==(const RangeCache&, const RangeCache&) = default;
};

inline std::string to_debug_string(const RangeCache& c) {
  if (!c.range)
    return "RangeCache { none, len: " + std::to_string(c.len) + " }";
  return "RangeCache { " + std::to_string(c.range->first) + ".." + std::to_string(c.range->second) +
         ", len: " + std::to_string(c.len) + " }";
}

struct NoDiff {};

struct RangeTrait {
  using Elem = Pos;
  using Cache = RangeCache;
  using CacheDiff = NoDiff;
  static constexpr bool USES_DIFF = false;

  static Cache get_elem_cache(const Elem& e) { return {std::pair{e.value, e.value}, 1}; }
  static void calc_cache_internal(Cache& c, std::span<const Child<Cache>> children) {
    c = {};
    if (children.empty())
      return;
    if (!children.front().cache.range || !children.back().cache.range)
      base::panic("a first or last child without a range");
    c.range = std::pair{children.front().cache.range->first, children.back().cache.range->second};
    for (const auto& child : children)
      c.len += child.cache.len;
  }
  static CacheDiff cache_difference(const Cache&, const Cache&) { return {}; }
  static void add_diff(Cache&, const CacheDiff&) {}
  static void combine_diffs(CacheDiff&, const CacheDiff&) {}
  static CacheDiff diff_of_cache(const Cache&) { return {}; }
};

using TagRunTree = BTree<TagRunTrait>;
using RangeTree = BTree<RangeTrait>;

}  // namespace dorv::btree::test
