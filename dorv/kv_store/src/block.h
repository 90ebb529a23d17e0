// Blocks of a sorted table: the builder, the decoded block and the cursor
// that walks one block from both ends.
//
// Raw layouts (little-endian):
// - Large block: the value's bytes only; its key lives in the table's meta.
// - Normal block: the entry bytes, then one u16 per entry giving the entry's
//   start, then the entry count as u16. Entry 0 is its value only (its key is
//   the block's first key, kept in the meta). Every later entry is: prefix
//   length P (1 byte: leading bytes taken from the first key, at most 255),
//   suffix length S (u16), the S key bytes after the prefix, then the value,
//   which runs to the next entry's start.
// Stored form: the payload (raw, or one LZ4 frame of it) followed by its
// xxHash32 as u32. A block whose LZ4 frame is longer than its raw bytes is
// stored raw.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "compress.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"

namespace dorv::kv_store {

// The exact bytes a block was decoded from (payload and checksum), so that it
// can be written back unchanged.
struct StoredForm {
  bytes::BytesSlice bytes;
  CompressionType compression;
};

class Block {
 public:
  static Block normal(bytes::BytesSlice data, bytes::BytesSlice first_key,
                      std::vector<std::uint16_t> offsets,
                      std::optional<StoredForm> stored = std::nullopt);
  static Block large(bytes::BytesSlice value, bytes::BytesSlice key,
                     std::optional<StoredForm> stored = std::nullopt);

  // Decodes a stored block; does not verify its checksum.
  static std::expected<Block, common::DorvError> try_decode(bytes::BytesSlice stored, bool is_large,
                                                            bytes::BytesSlice first_key,
                                                            CompressionType compression);

  // Appends the stored form and answers the compression actually used.
  CompressionType encode(std::vector<std::uint8_t>& out, CompressionType requested) const;

  bool is_large() const { return is_large_; }
  std::size_t size() const { return is_large_ ? 1 : offsets_.size(); }
  const bytes::BytesSlice& first_key() const { return first_key_; }
  bytes::BytesSlice last_key() const;
  // Length of the decoded data: the value of a large block, the entry bytes
  // of a normal one.
  std::size_t data_size() const { return data_.size(); }

  // Entry i (< size()): its key and its value as a shared slice.
  bytes::BytesSlice key_at(std::size_t i) const;
  bytes::BytesSlice value_at(std::size_t i) const;
  // Compares the key of entry i with k without building it.
  std::strong_ordering compare_key_at(std::size_t i, bytes::ByteView k) const;

 private:
  Block() = default;
  // Appends the raw layout: a large block's value, or a normal block's data,
  // offsets and entry count.
  void append_raw(std::vector<std::uint8_t>& out) const;
  std::pair<std::size_t, std::size_t> value_range(std::size_t i) const;
  std::size_t entry_end(std::size_t i) const;
  bool validate_decoded_data() const;

  bool is_large_ = false;
  bytes::BytesSlice data_;  // entry bytes, or the value of a large block
  bytes::BytesSlice first_key_;
  std::vector<std::uint16_t> offsets_;
  std::optional<StoredForm> stored_;
};

class BlockBuilder {
 public:
  explicit BlockBuilder(std::size_t block_size);

  // Whether the entry was taken; a refused entry starts the next block.
  bool add(bytes::ByteView key, bytes::ByteView value);
  Block build() &&;

  bool empty() const { return !is_large_ && offsets_.empty(); }
  std::size_t estimated_size() const;

 private:
  std::vector<std::uint8_t> data_;
  std::vector<std::uint16_t> offsets_;
  bytes::BytesSlice first_key_;
  std::size_t block_size_;
  bool is_large_ = false;
};

// A cursor over one block with a front and a back position.
class BlockIter {
 public:
  explicit BlockIter(std::shared_ptr<const Block> block);
  static BlockIter new_seek_to_key(std::shared_ptr<const Block> block, bytes::ByteView key);
  static BlockIter new_back_to_key(std::shared_ptr<const Block> block, bytes::ByteView key);

  void seek_to_idx(std::size_t idx);
  void back_to_idx(std::int64_t idx);
  // Front to the first entry >= key.
  void seek_to_key(bytes::ByteView key);
  // Back to the last entry <= key, among the entries from the front on.
  void back_to_key(bytes::ByteView key);

  bool has_next() const;
  bool has_next_back() const;
  const bytes::BytesSlice& front_key() const { return front_key_; }
  const bytes::BytesSlice& back_key() const { return back_key_; }
  std::optional<bytes::BytesSlice> peek_next_curr_value() const;
  std::optional<bytes::BytesSlice> peek_back_curr_value() const;

  // The front entry, then the front moves on.
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> next();
  // The back entry, then the back moves back.
  std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> next_back();
  void finish();

  const std::shared_ptr<const Block>& block() const { return block_; }

 private:
  std::size_t entry_count() const { return block_ ? block_->size() : 0; }

  std::shared_ptr<const Block> block_;
  bytes::BytesSlice front_key_;
  bytes::BytesSlice front_value_;
  bytes::BytesSlice back_key_;
  bytes::BytesSlice back_value_;
  std::size_t front_idx_ = 0;
  std::int64_t back_idx_ = -1;
};

}  // namespace dorv::kv_store
