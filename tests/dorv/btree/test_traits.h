// Parameter types for testing the tree.
//
// `TagRunTrait`: runs of one tag, `len` units long; the model of a tree is the
// vector of the tags of its units. Odd tags merge with an equal neighbour at
// an element's ends; even tags are absorbed anywhere inside an element of
// the same tag. Its cache (length and tag-weighted length) is kept by
// differences.
//
// `PackTrait`: runs of one tag that merge while together they hold at most
// eight units (the packing of list values), with the same cache.
//
// `RangeTrait`: elements of length 1 that never merge, with a cache of the
// first and last value of a subtree and its count, kept only by
// recomputation.
//
// `SpanTrait`: spans of consecutive ids with a visibility status and an
// optional pending status; the cache counts the visible units and the spans
// with a pending status.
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

// A run of one tag that takes in an equal neighbour while the two hold at
// most eight units.
struct Pack {
  std::uint32_t tag = 0;
  std::size_t len = 1;

  std::size_t rle_len() const { return len; }
  bool can_merge(const Pack& next) const { return tag == next.tag && len + next.len <= 8; }
  void merge_right(const Pack& next) { len += next.len; }
  void merge_left(const Pack& prev) { len += prev.len; }
  Pack split(std::size_t pos) {
    Pack right{tag, len - pos};
    len = pos;
    return right;
  }
  Pack slice(std::size_t start, std::size_t end) const { return {tag, end - start}; }
  friend bool operator==(const Pack&, const Pack&) = default;
};

inline std::string to_debug_string(const Pack& p) {
  return "Pack { tag: " + std::to_string(p.tag) + ", len: " + std::to_string(p.len) + " }";
}

// The cache of runs with a `tag` and a `len`.
template <typename Run>
struct RunTrait {
  using Elem = Run;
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

using TagRunTrait = RunTrait<TagRun>;
using PackTrait = RunTrait<Pack>;

// Whether a span is visible: not yet to come, and never deleted (or undone
// as often as deleted).
struct Status {
  bool future = false;
  std::int16_t delete_times = 0;
  friend bool operator==(const Status&, const Status&) = default;
};

struct Span {
  std::uint32_t id = 0;  // of its first unit
  std::size_t len = 1;
  Status status;
  std::optional<Status> diff_status;  // a change not yet reported

  bool active() const { return !status.future && status.delete_times == 0; }
  std::size_t rle_len() const { return len; }
  bool can_merge(const Span& next) const {
    return id + len == next.id && status == next.status && diff_status == next.diff_status;
  }
  void merge_right(const Span& next) { len += next.len; }
  void merge_left(const Span& prev) {
    id = prev.id;
    len += prev.len;
  }
  Span split(std::size_t pos) {
    Span right = slice(pos, len);
    len = pos;
    return right;
  }
  Span slice(std::size_t start, std::size_t end) const {
    return {static_cast<std::uint32_t>(id + start), end - start, status, diff_status};
  }
  friend bool operator==(const Span&, const Span&) = default;
};

inline std::string to_debug_string(const Span& s) {
  return "Span { id: " + std::to_string(s.id) + ", len: " + std::to_string(s.len) + " }";
}

struct SpanCache {
  std::int32_t len = 0;          // visible units
  std::int32_t changed_num = 0;  // spans with a pending status
  friend bool operator==(const SpanCache&, const SpanCache&) = default;
};

inline std::string to_debug_string(const SpanCache& c) {
  return "SpanCache { len: " + std::to_string(c.len) +
         ", changed_num: " + std::to_string(c.changed_num) + " }";
}

struct SpanTrait {
  using Elem = Span;
  using Cache = SpanCache;
  using CacheDiff = SpanCache;
  static constexpr bool USES_DIFF = true;

  static Cache get_elem_cache(const Elem& e) {
    return {e.active() ? static_cast<std::int32_t>(e.len) : 0, e.diff_status ? 1 : 0};
  }
  static void calc_cache_internal(Cache& c, std::span<const Child<Cache>> children) {
    c = {};
    for (const auto& child : children)
      add_diff(c, child.cache);
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) {
    return {now.len - before.len, now.changed_num - before.changed_num};
  }
  static void add_diff(Cache& c, const CacheDiff& d) {
    c.len += d.len;
    c.changed_num += d.changed_num;
  }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { add_diff(d, other); }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }
};

// A change of visibility: deletions counted up or down, and perhaps a new
// `future` flag.
struct StatusChange {
  std::int16_t delete_times = 0;
  std::optional<bool> future;
};

// Applies a change to a span's status, or with `pending` to its pending
// status (made from its status when it has none).
inline void apply_status_change(Span& s, const StatusChange& change, bool pending) {
  Status* target = &s.status;
  if (pending) {
    if (!s.diff_status)
      s.diff_status = s.status;
    target = &*s.diff_status;
  }
  if (change.future)
    target->future = *change.future;
  target->delete_times = static_cast<std::int16_t>(target->delete_times + change.delete_times);
}

using TagRunTree = BTree<TagRunTrait>;
using PackTree = BTree<PackTrait>;
using RangeTree = BTree<RangeTrait>;
using SpanTree = BTree<SpanTrait>;

}  // namespace dorv::btree::test
