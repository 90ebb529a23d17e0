// Chunked appends, the position index and rollback of the string arena.
#include "str_arena.h"

#include <algorithm>
#include <string>

#include "dorv/base/panic.h"

namespace dorv::internal {
namespace {

// A chunk is handed on once it is longer than this; so is the distance that
// makes a new index entry.
constexpr std::size_t kChunkThreshold = 128;

// The length of the UTF-8 character that starts with `lead`.
std::size_t utf8_len(std::uint8_t lead) {
  // Meaningful only for a character's first byte: a continuation byte (0x80 to 0xBF) would count
  // as 2.
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

// Walks the text character by character and hands on a chunk once it exceeds the threshold. In an
// empty arena, 300 ASCII bytes become chunks of 129, 129 and 42 bytes, with index entries at bytes
// 0, 129 and 258; the last 42 bytes add none.
void StrArena::alloc(std::string_view text) {
  if (text.empty()) {
    return;
  }
  bytes_.reserve(text.size());
  std::size_t start = 0;
  std::size_t pos = 0;
  std::uint32_t utf16 = 0;
  std::uint32_t unicode = 0;
  while (pos < text.size()) {
    const std::size_t len =
        std::min(utf8_len(static_cast<std::uint8_t>(text[pos])), text.size() - pos);
    pos += len;
    // A four-byte character lies outside the Basic Multilingual Plane and takes two UTF-16 units,
    // a surrogate pair.
    utf16 += len == 4 ? 2 : 1;
    unicode += 1;
    if (pos - start > kChunkThreshold) {
      alloc_chunk(text.substr(start, pos - start), utf16, unicode);
      start = pos;
      utf16 = 0;
      unicode = 0;
    }
  }
  if (pos > start) {
    alloc_chunk(text.substr(start), utf16, unicode);
  }
}

void StrArena::alloc_chunk(std::string_view chunk, std::uint32_t utf16, std::uint32_t unicode) {
  totals_.bytes += static_cast<std::uint32_t>(chunk.size());
  totals_.utf16 += utf16;
  totals_.unicode += unicode;
  bytes_.push_slice(bytes::view_of(chunk));
  // The entry at zero gives every lookup a place to start from.
  if (index_.empty()) {
    index_.push_back(StrIndexEntry{});
  }
  if (totals_.bytes - index_.back().bytes > kChunkThreshold) {
    index_.push_back(totals_);
  }
}

std::size_t StrArena::unicode_to_byte(std::uint32_t unicode) const {
  return unicode_to_byte_index(index_, unicode, bytes_.bytes());
}

StrArenaCheckpoint StrArena::checkpoint() const {
  return StrArenaCheckpoint{bytes_.size(), index_.size(), totals_.bytes, totals_.utf16,
                            totals_.unicode};
}

void StrArena::rollback(const StrArenaCheckpoint& checkpoint) {
  // Starting afresh also drops the index, so the next append makes its zero entry anew.
  if (checkpoint.byte_len == 0) {
    *this = StrArena();
    return;
  }
  if (checkpoint.byte_len < bytes_.size()) {
    bytes::AppendOnlyBytes kept;
    kept.reserve(checkpoint.byte_len);
    kept.push_slice(bytes_.bytes().first(checkpoint.byte_len));
    bytes_ = std::move(kept);
  }
  // Entries made after the checkpoint describe bytes that are gone and would mislead the search.
  if (checkpoint.index_len <= index_.size()) {
    index_.resize(checkpoint.index_len);
  }
  totals_ = StrIndexEntry{checkpoint.bytes, checkpoint.utf16, checkpoint.unicode};
}

std::size_t unicode_to_byte_index(std::span<const StrIndexEntry> index, std::uint32_t unicode,
                                  bytes::ByteView buffer) {
  if (index.empty()) {
    base::panic("the string arena has no index to find Unicode offset " + std::to_string(unicode));
  }
  // The last entry at or before the offset; the first entry is at 0.
  const auto after = std::upper_bound(
      index.begin(), index.end(), unicode,
      [](std::uint32_t u, const StrIndexEntry& entry) { return u < entry.unicode; });
  const StrIndexEntry& entry = *(after - 1);
  std::size_t pos = entry.bytes;
  // With entries at scalars 0 and 129, offset 131 starts from the second entry and steps over two
  // characters.
  for (std::uint32_t left = unicode - entry.unicode; left > 0; --left) {
    if (pos >= buffer.size()) {
      base::panic("Unicode offset " + std::to_string(unicode) +
                  " lies beyond the string arena's text");
    }
    pos += utf8_len(buffer[pos]);
  }
  // Each step relies on the length the lead byte announces, so the last one can pass the end if
  // the character's remaining bytes are absent.
  if (pos > buffer.size()) {
    base::panic("Unicode offset " + std::to_string(unicode) +
                " lies inside a character cut by the end of the string arena's text");
  }
  return pos;
}

}  // namespace dorv::internal
