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

#include "dorv/common/error.h"
#include "dorv/kv_store/compress.h"
#include "dorv/kv_store/shared_bytes.h"

namespace dorv::kv {

// The exact bytes a block was decoded from (payload and checksum), so that it
// can be written back unchanged.
struct StoredForm {
  SharedBytes bytes;
  CompressionType compression;
};

class Block {
 public:
  static Block normal(SharedBytes data, SharedBytes first_key, std::vector<std::uint16_t> offsets,
                      std::optional<StoredForm> stored = std::nullopt);
  static Block large(SharedBytes value, SharedBytes key,
                     std::optional<StoredForm> stored = std::nullopt);

  // Decodes a stored block; does not verify its checksum.
  static std::expected<Block, DorvError> try_decode(SharedBytes stored, bool is_large,
                                                    SharedBytes first_key,
                                                    CompressionType compression);

  // Appends the stored form and answers the compression actually used.
  CompressionType encode(std::vector<std::uint8_t>& out, CompressionType requested) const;

  bool is_large() const { return is_large_; }
  std::size_t len() const { return is_large_ ? 1 : offsets_.size(); }
  const SharedBytes& first_key() const { return first_key_; }
  SharedBytes last_key() const;
  // Length of the decoded data: the value of a large block, the entry bytes
  // of a normal one.
  std::size_t data_len() const { return data_.size(); }

  // Entry i (< len()): its key and its value as a shared slice.
  SharedBytes key_at(std::size_t i) const;
  SharedBytes value_at(std::size_t i) const;
  // Compares the key of entry i with k without building it.
  std::strong_ordering compare_key_at(std::size_t i, ByteView k) const;

 private:
  Block() = default;
  std::pair<std::size_t, std::size_t> value_range(std::size_t i) const;
  std::size_t entry_end(std::size_t i) const;
  bool validate_decoded_data() const;

  bool is_large_ = false;
  SharedBytes data_;  // entry bytes, or the value of a large block
  SharedBytes first_key_;
  std::vector<std::uint16_t> offsets_;
  std::optional<StoredForm> stored_;
};

class BlockBuilder {
 public:
  explicit BlockBuilder(std::size_t block_size) : block_size_(block_size) {}

  // Whether the entry was taken; a refused entry starts the next block.
  bool add(ByteView key, ByteView value);
  Block build() &&;

  bool is_empty() const { return !is_large_ && offsets_.empty(); }
  std::size_t estimated_size() const;

 private:
  std::vector<std::uint8_t> data_;
  std::vector<std::uint16_t> offsets_;
  SharedBytes first_key_;
  std::size_t block_size_;
  bool is_large_ = false;
};

// A cursor over one block with a front and a back position.
class BlockIter {
 public:
  explicit BlockIter(std::shared_ptr<const Block> block);
  static BlockIter new_seek_to_key(std::shared_ptr<const Block> block, ByteView key);
  static BlockIter new_back_to_key(std::shared_ptr<const Block> block, ByteView key);

  void seek_to_idx(std::size_t idx);
  void back_to_idx(std::int64_t idx);
  // Front to the first entry >= key.
  void seek_to_key(ByteView key);
  // Back to the last entry <= key, among the entries from the front on.
  void back_to_key(ByteView key);

  bool has_next() const;
  bool has_next_back() const;
  const SharedBytes& front_key() const { return front_key_; }
  const SharedBytes& back_key() const { return back_key_; }
  std::optional<SharedBytes> peek_next_curr_value() const;
  std::optional<SharedBytes> peek_back_curr_value() const;

  // The front entry, then the front moves on.
  std::optional<std::pair<SharedBytes, SharedBytes>> next();
  // The back entry, then the back moves back.
  std::optional<std::pair<SharedBytes, SharedBytes>> next_back();
  void finish();

  const std::shared_ptr<const Block>& block() const { return block_; }

 private:
  std::size_t entry_count() const { return block_ ? block_->len() : 0; }

  std::shared_ptr<const Block> block_;
  SharedBytes front_key_;
  SharedBytes front_value_;
  SharedBytes back_key_;
  SharedBytes back_value_;
  std::size_t front_idx_ = 0;
  std::int64_t back_idx_ = -1;
};

}  // namespace dorv::kv
