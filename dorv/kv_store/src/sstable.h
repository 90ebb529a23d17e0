// SsTable: an immutable sorted table held as one byte image, its writer and
// its two-ended iterator.
//
// Image layout (L is its length; integers little-endian):
//   0             4  magic "DORV"
//   4             1  schema version 0
//   5             .. the blocks back to back in key order, each its payload
//                    and a u32 checksum (see block.h)
//   meta_offset   4  N, the number of blocks
//   +4            .. N meta entries: offset u32, first key length u16, first
//                    key, flags (bit 7 large block, bits 0-6 compression
//                    code), and for a normal block the last key length u16
//                    and the last key
//   L - 8         4  xxHash32 of the meta entries (the count not covered)
//   L - 4         4  meta_offset
// Every checksum is xxHash32 seeded with "DORV" read as a little-endian u32.
// Offsets are 32-bit, so an image is at most kMaxImageSize bytes long: the
// builder refuses to write a longer one and import refuses to read one.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block.h"
#include "block_cache.h"
#include "compress.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/kv_store/bound.h"
#include "dorv/kv_store/limits.h"

namespace dorv::kv_store {

struct BlockMeta {
  std::size_t offset = 0;
  bool is_large = false;
  CompressionType compression_type = CompressionType::none;
  bytes::BytesSlice first_key;
  std::optional<bytes::BytesSlice> last_key;  // absent for a large block

  const bytes::BytesSlice& last_key_or_first() const { return last_key ? *last_key : first_key; }
  std::string debug() const;
};

class SsTable {
 public:
  static std::expected<SsTable, common::DorvError> import_all_with(bytes::BytesSlice bytes,
                                                                   bool validate_blocks,
                                                                   bool check_checksum);

  // Shares the image; a new, empty cache that still knows the damaged blocks.
  SsTable(const SsTable& other);
  SsTable& operator=(const SsTable& other);
  SsTable(SsTable&&) = default;
  SsTable& operator=(SsTable&&) = default;

  // The stored value, empty or not.
  std::expected<std::optional<bytes::BytesSlice>, common::DorvError> get(bytes::ByteView key) const;
  std::expected<bool, common::DorvError> contains_key(bytes::ByteView key) const;

  // A block that does not decode (damage an import did not catch: a checksum
  // that matches damaged bytes, or an unchecked import) answers
  // DecodeDataCorruptionError; the decoder's own words go to the diagnostics
  // sink, and the table remembers that it is damaged.
  std::expected<std::shared_ptr<const Block>, common::DorvError> read_block(
      std::size_t index) const;
  std::expected<std::shared_ptr<const Block>, common::DorvError> read_block_cached(
      std::size_t index) const;
  // Whether a read found a block that does not decode.
  bool damaged() const { return cache_->holds_damaged(); }

  // The number of blocks whose first key <= key, minus 1; 0 when none.
  std::size_t block_for_key(bytes::ByteView key) const;

  const bytes::BytesSlice& data() const { return data_; }
  const bytes::BytesSlice& first_key() const { return first_key_; }
  const bytes::BytesSlice& last_key() const { return last_key_; }
  const std::vector<BlockMeta>& meta() const { return meta_; }
  std::size_t meta_offset() const { return meta_offset_; }
  const BlockCache& block_cache() const { return *cache_; }
  std::string debug() const;

 private:
  friend class SsTableBuilder;
  SsTable() = default;

  bytes::BytesSlice data_;
  bytes::BytesSlice first_key_;
  bytes::BytesSlice last_key_;
  std::vector<BlockMeta> meta_;
  std::size_t meta_offset_ = 0;
  std::unique_ptr<BlockCache> cache_ = std::make_unique<BlockCache>();
};

class SsTableBuilder {
 public:
  // max_image_size is the longest image build may write (lower only in tests).
  SsTableBuilder(std::size_t block_size, CompressionType compression, bool should_encode_none,
                 std::size_t max_image_size = kMaxImageSize);

  void add(bytes::ByteView key, bytes::ByteView value);
  // Carries a whole block of another table over (or merges a small one).
  void add_new_block(const Block& block);
  void finish_current_block();
  bool empty() const { return meta_.empty() && block_builder_.empty(); }
  // Reserves room in the image being written.
  void reserve(std::size_t bytes) { data_.reserve(bytes); }
  // Fails, writing nothing, when the image would be longer than the limit.
  std::expected<SsTable, common::DorvError> build() &&;

 private:
  void add_block(const Block& block);

  BlockBuilder block_builder_;
  std::vector<std::uint8_t> data_;
  std::vector<BlockMeta> meta_;
  bytes::BytesSlice first_key_;
  std::vector<std::uint8_t> last_key_;  // reused from entry to entry
  std::size_t block_size_;
  CompressionType compression_type_;
  bool should_encode_none_;
  std::size_t max_image_size_;
};

// Walks the entries of one table within bounds, from both ends. Borrows the
// table, which must outlive it.
class SsTableIter {
 public:
  static SsTableIter new_scan(const SsTable& table, const Bound& start, const Bound& end);

  bool has_current() const;
  // The entries at the two ends, without moving.
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> peek_front() const;
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> peek_back() const;
  void next();
  void next_back();
  // The front moves to the first entry of the next block (bounded by the
  // back end as a scan is); whole-block walks use it.
  void next_block();
  // The block under the front cursor, null once the walk is finished, and
  // its index in the meta.
  std::shared_ptr<const Block> current_block() const;
  std::size_t front_block_index() const { return front_idx_; }
  bool is_finished() const { return finished_; }
  // Whether the walk stopped at a block that does not decode; it is then
  // finished, and what it yielded stops short of that block.
  bool damaged() const { return damaged_; }
  // Forward and backward iteration: the entry at that end, then that end moves.
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> next_entry();
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> next_back_entry();

 private:
  explicit SsTableIter(const SsTable& table) : table_(&table) {}
  // Block `index`; null for a block that does not decode, which finishes the
  // walk as damaged (a cursor on null has no entry).
  std::shared_ptr<const Block> open(std::size_t index);
  // Replaces the front cursor by one at the first entry of block front_idx_,
  // or by the back cursor when the two ends meet in that block.
  void open_front_block();
  BlockIter& back_cursor() { return back_ ? *back_ : front_; }
  const BlockIter& back_cursor() const { return back_ ? *back_ : front_; }

  const SsTable* table_;
  BlockIter front_{nullptr};
  std::optional<BlockIter> back_;  // absent while one cursor serves both ends
  std::size_t front_idx_ = 0;
  std::size_t back_idx_ = 0;
  bool finished_ = false;
  bool damaged_ = false;
};

}  // namespace dorv::kv_store
