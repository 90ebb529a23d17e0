// The string arena: every text a document's operations insert, stored once,
// back to back, in one append-only buffer that text operations cut slices from.
//
// Beside the bytes it keeps a sparse index of places measured three ways
// (bytes, UTF-16 code units, Unicode scalars), so a Unicode offset becomes a
// byte offset by a binary search and a scan of at most 260 bytes. Texts are
// appended in chunks that end on character boundaries and hold 129 to 132
// bytes (the last one of a text may be shorter); an index entry is made as soon
// as 129 or more bytes were appended since the last one, so consecutive entries
// are 129 to 260 bytes apart. The first append makes the entry (0, 0, 0).
//
// Not thread-safe: the shared arena guards it with a mutex of its own. The
// caller keeps the totals below 2^32 and appends valid UTF-8 only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/internal/arena/arena_checkpoint.h"

namespace dorv::internal {

struct StrIndexEntry {
  std::uint32_t bytes = 0;
  std::uint32_t utf16 = 0;
  std::uint32_t unicode = 0;
  friend bool operator==(const StrIndexEntry&, const StrIndexEntry&) = default;
};

class StrArena {
 public:
  // Appends a text; an empty one changes nothing.
  void alloc(std::string_view text);
  // Appends one chunk whose UTF-16 and scalar counts the caller has counted.
  void alloc_chunk(std::string_view chunk, std::uint32_t utf16, std::uint32_t unicode);

  // The byte offset of a Unicode offset; offsets beyond the text stop the
  // program.
  std::size_t unicode_to_byte(std::uint32_t unicode) const;

  StrArenaCheckpoint checkpoint() const;
  // Back to a checkpoint: the kept bytes are copied into a new buffer, so
  // slices cut before keep the old one and read what they always read.
  void rollback(const StrArenaCheckpoint& checkpoint);

  const bytes::AppendOnlyBytes& buffer() const { return bytes_; }
  std::span<const StrIndexEntry> index() const { return index_; }
  std::uint32_t byte_total() const { return totals_.bytes; }
  std::uint32_t utf16_total() const { return totals_.utf16; }
  std::uint32_t unicode_total() const { return totals_.unicode; }

 private:
  std::vector<StrIndexEntry> index_;
  bytes::AppendOnlyBytes bytes_;
  StrIndexEntry totals_;
};

// The byte offset of Unicode offset `unicode` in `buffer`, found through
// `index`: the entry at the offset, or the last one before it and a walk over
// the characters after it. An empty index or an offset beyond the text stops
// the program.
std::size_t unicode_to_byte_index(std::span<const StrIndexEntry> index, std::uint32_t unicode,
                                  bytes::ByteView buffer);

}  // namespace dorv::internal
