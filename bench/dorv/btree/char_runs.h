// The trace benchmark's element: a run of characters (UTF-8 text, measured in
// Unicode scalar values), which takes in neighbouring text while together
// they hold at most `kMaxBytes` bytes, and its tree parameter counting
// characters by differences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "dorv/btree/btree.h"
#include "editing_trace.h"

namespace dorv::btree::bench {

// Holds a piece of text with its character count, and lets a tree merge, split, slice and fill
// such pieces by character position. Text is stored in bytes while positions count characters, so
// positional operations first turn a position into a byte offset, and mutations update text and
// count together. The trait sums the counts over children and expresses a change as one signed
// number.
struct CharRun {
  static constexpr std::size_t kMaxBytes = 256;

  std::string text;
  std::size_t chars = 0;

  std::size_t rle_len() const { return chars; }
  bool can_merge(const CharRun& next) const { return text.size() + next.text.size() <= kMaxBytes; }
  void merge_right(const CharRun& next) {
    text += next.text;
    chars += next.chars;
  }
  void merge_left(const CharRun& prev) {
    text.insert(0, prev.text);
    chars += prev.chars;
  }
  CharRun split(std::size_t pos) {
    // Taken before `text` and `chars` change, because `byte_offset` reads both. Splitting "aéb" (4
    // bytes, 3 characters) at 2 gives offset 3, leaving "aé" here and "b" with 3 - 2 = 1 character
    // on the right.
    const std::size_t at = byte_offset(pos);
    CharRun right{text.substr(at), chars - pos};
    text.resize(at);
    chars = pos;
    return right;
  }
  CharRun slice(std::size_t start, std::size_t end) const {
    const std::size_t from = byte_offset(start);
    return {text.substr(from, byte_offset(end) - from), end - start};
  }
  // An empty result means the text was absorbed; otherwise the caller gets `incoming` back and
  // this run is unchanged. With 250 bytes here, 6 more fit exactly and 7 are handed back.
  std::optional<CharRun> try_insert(std::size_t pos, CharRun&& incoming) {
    if (text.size() + incoming.text.size() > kMaxBytes)
      return std::optional<CharRun>(std::move(incoming));
    text.insert(byte_offset(pos), incoming.text);
    chars += incoming.chars;
    return std::nullopt;
  }

 private:
  std::size_t byte_offset(std::size_t pos) const {
    // Equal byte and character counts mean one byte per character, so the position is already the
    // offset and the scan is skipped.
    return text.size() == chars ? pos : utf8_byte_offset(text, pos);
  }
};

// Its form in the tree's fatal messages.
inline std::string to_debug_string(const CharRun& r) {
  return "CharRun { chars: " + std::to_string(r.chars) +
         ", bytes: " + std::to_string(r.text.size()) + " }";
}

struct CharRunTrait {
  using Elem = CharRun;
  using Cache = std::int64_t;
  using CacheDiff = std::int64_t;
  static constexpr bool USES_DIFF = true;
  static Cache get_elem_cache(const Elem& e) { return static_cast<std::int64_t>(e.chars); }
  static void calc_cache_internal(Cache& c, std::span<const Child<Cache>> children) {
    c = 0;
    for (const auto& child : children)
      c += child.cache;
  }
  static CacheDiff cache_difference(const Cache& now, const Cache& before) { return now - before; }
  static void add_diff(Cache& c, const CacheDiff& d) { c += d; }
  static void combine_diffs(CacheDiff& d, const CacheDiff& other) { d += other; }
  static CacheDiff diff_of_cache(const Cache& c) { return c; }
};

}  // namespace dorv::btree::bench
