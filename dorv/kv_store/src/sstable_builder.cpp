// SsTableBuilder: fills blocks, carries whole blocks over, writes the meta.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "checksum.h"
#include "dorv/base/panic.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "sstable.h"

namespace dorv::kv_store {

// Packs entries, expected in key order, into blocks appended to one growing byte image, then
// closes it with the block meta, a checksum and the meta offset. add fills the current block and
// finish_current_block flushes it through add_block, which turns the shared first_key_ and
// last_key_ into that block's meta entry. add_new_block either feeds a block's entries through add
// or writes the block as it stands. build flushes what remains and moves image and meta into the
// table, using the builder up.
SsTableBuilder::SsTableBuilder(std::size_t block_size, CompressionType compression,
                               bool should_encode_none, std::size_t max_image_size)
    : block_builder_(block_size),
      data_(std::begin(detail::kMagic), std::end(detail::kMagic)),
      block_size_(block_size),
      compression_type_(compression),
      should_encode_none_(should_encode_none),
      max_image_size_(std::min(max_image_size, kMaxImageSize)) {
  data_.push_back(0);  // schema version
}

void SsTableBuilder::add(bytes::ByteView key, bytes::ByteView value) {
  // Empty keys must not get further, because an empty first_key_ means that no block has been
  // started.
  if (key.empty() || (value.empty() && !should_encode_none_)) {
    return;
  }
  // The store refuses longer keys, and a decoded block holds none.
  if (key.size() > kMaxKeySize) {
    base::panic("broken invariant: a key of " + std::to_string(key.size()) +
                " bytes reached the table builder");
  }
  if (first_key_.empty()) {
    first_key_ = bytes::BytesSlice::from_bytes(key);
  }
  // On a refusal last_key_ still names the last entry of the full block, which is what the flush
  // below records.
  if (block_builder_.add(key, value)) {
    last_key_.assign(key.begin(), key.end());
    return;
  }
  finish_current_block();
  if (!block_builder_.add(key, value)) {
    base::panic("broken invariant: an empty block builder refused an entry");
  }
  first_key_ = bytes::BytesSlice::from_bytes(key);
  last_key_.assign(key.begin(), key.end());
}

void SsTableBuilder::finish_current_block() {
  if (block_builder_.empty()) {
    return;
  }
  // The fresh builder goes in first, since add_block panics while block_builder_ holds entries.
  BlockBuilder full = std::exchange(block_builder_, BlockBuilder(block_size_));
  add_block(std::move(full).build());
}

void SsTableBuilder::add_block(const Block& block) {
  if (!block_builder_.empty()) {
    base::panic("broken invariant: a block is written while another is being filled");
  }
  BlockMeta m;
  m.offset = data_.size();
  m.compression_type = block.encode(data_, compression_type_);
  m.is_large = block.is_large();
  // Taking the key leaves first_key_ empty, so the next add records a new one.
  m.first_key = std::exchange(first_key_, {});
  if (!m.is_large) {
    m.last_key = bytes::BytesSlice::from_bytes(last_key_);
  }
  last_key_.clear();
  meta_.push_back(std::move(m));
}

void SsTableBuilder::add_new_block(const Block& block) {
  std::size_t per_entry = block.is_large() ? 8 : 8 * block.size();
  std::size_t estimate = block_builder_.estimated_size() + block.data_size() + per_entry;
  // With 100 bytes pending, 300 bytes in 10 entries give 100 + 300 + 80 = 480; a block size of
  // 4096 then merges them one by one.
  bool one_by_one = estimate < block_size_;
  if (!one_by_one && !should_encode_none_) {
    // Written whole, the block would keep its empty values; a single one sends it through add,
    // which drops them.
    for (std::size_t i = 0; i < block.size() && !one_by_one; ++i) {
      one_by_one = block.value_at(i).empty();
    }
  }
  if (one_by_one) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      add(block.key_at(i), block.value_at(i));
    }
    return;
  }
  finish_current_block();
  // The shared keys are set only after the flush, which reads them for the pending block.
  first_key_ = block.first_key();
  bytes::BytesSlice last = block.last_key();
  last_key_.assign(last.bytes().begin(), last.bytes().end());
  add_block(block);
}

std::expected<SsTable, common::DorvError> SsTableBuilder::build() && {
  finish_current_block();
  const std::size_t meta_offset = data_.size();
  std::size_t entry_bytes = 0;
  for (const BlockMeta& m : meta_) {
    // The 7 is offset (4), first key length (2) and flags (1). Keys of 3 and 5 bytes make an entry
    // of 3 + 7 + 5 + 2 = 17.
    entry_bytes += m.first_key.size() + 7 + (m.last_key ? m.last_key->size() + 2 : 0);
  }
  // The count, the entries, the checksum and meta_offset.
  const std::size_t image_len = meta_offset + 4 + entry_bytes + 8;
  // This has to precede the casts to 32 bits below, which would cut off larger offsets.
  if (image_len > max_image_size_) {
    return std::unexpected(common::DorvError::Unknown{
        "sorted table image of " + std::to_string(image_len) + " bytes exceeds the limit of " +
        std::to_string(max_image_size_) + " bytes"});
  }
  const std::size_t meta_bytes = entry_bytes + 8;
  data_.reserve(data_.size() + meta_bytes);
  common::put_le<std::uint32_t>(data_, static_cast<std::uint32_t>(meta_.size()));
  const std::size_t entries_start = data_.size();
  for (const BlockMeta& m : meta_) {
    common::put_le<std::uint32_t>(data_, static_cast<std::uint32_t>(m.offset));
    common::put_le<std::uint16_t>(data_, static_cast<std::uint16_t>(m.first_key.size()));
    data_.insert(data_.end(), m.first_key.bytes().begin(), m.first_key.bytes().end());
    data_.push_back(static_cast<std::uint8_t>((m.is_large ? 0x80 : 0) |
                                              static_cast<std::uint8_t>(m.compression_type)));
    if (m.last_key) {
      common::put_le<std::uint16_t>(data_, static_cast<std::uint16_t>(m.last_key->size()));
      data_.insert(data_.end(), m.last_key->begin(), m.last_key->end());
    }
  }
  std::uint32_t sum =
      detail::checksum(bytes::ByteView(data_).subspan(entries_start, data_.size() - entries_start));
  common::put_le<std::uint32_t>(data_, sum);
  common::put_le<std::uint32_t>(data_, static_cast<std::uint32_t>(meta_offset));

  SsTable table;
  table.data_ = bytes::BytesSlice::from_vector(std::move(data_));
  // The keys are read before meta_ is moved away; without blocks both stay empty.
  if (!meta_.empty()) {
    table.first_key_ = meta_.front().first_key;
    table.last_key_ = meta_.back().last_key_or_first();
  }
  table.meta_ = std::move(meta_);
  table.meta_offset_ = meta_offset;
  return table;
}

}  // namespace dorv::kv_store
