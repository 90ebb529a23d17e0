// SsTable: import with its checks, point lookups, block reads, debug form.
#include "sstable.h"

#include <cstring>

#include "checksum.h"
#include "debug_bytes.h"
#include "dorv/base/diagnostics.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"

namespace dorv::kv_store {

namespace {

// Opens a sorted-table image and answers lookups from it. Import checks the header, the trailing
// offset, the metadata and its checksum before a table exists; block decoding and block checksums
// are optional at that point. Lookups then binary-search the metadata for a block, fetch it
// through the cache and seek inside it. Later code relies on what import established: at least one
// block, and increasing offsets that all lie before the metadata.
constexpr std::uint32_t kMaxBlocks = 10'000'000;

common::DorvError decode_error(std::string text) {
  return common::DorvError::DecodeError{std::move(text)};
}
common::DorvError invalid_bytes() {
  return decode_error("Invalid bytes");
}

// Reads little-endian fields from [pos, limit) of the image.
class MetaReader {
 public:
  // `pos` must not exceed `limit`, because the remaining room is computed by unsigned subtraction.
  // Each read keeps this true, as it moves only when enough bytes are left.
  MetaReader(bytes::ByteView image, std::size_t pos, std::size_t limit)
      : image_(image), pos_(pos), limit_(limit) {}

  template <class T>
  std::optional<T> take() {
    if (limit_ - pos_ < sizeof(T)) {
      return std::nullopt;
    }
    T v = common::load_le<T>(image_.subspan(pos_, sizeof(T)));
    pos_ += sizeof(T);
    return v;
  }
  // Returns the start position, not the bytes, so the caller can slice the owning image.
  std::optional<std::size_t> take_span(std::size_t n) {
    if (limit_ - pos_ < n) {
      return std::nullopt;
    }
    std::size_t at = pos_;
    pos_ += n;
    return at;
  }

 private:
  bytes::ByteView image_;
  std::size_t pos_;
  std::size_t limit_;
};

// A block ends where the next one starts, and the last ends at the metadata. With offsets 5 and
// 105 and metadata at 230, the blocks are [5, 105) and [105, 230).
std::size_t block_end(const std::vector<BlockMeta>& meta, std::size_t meta_offset,
                      std::size_t index) {
  return index + 1 < meta.size() ? meta[index + 1].offset : meta_offset;
}

}  // namespace

std::string BlockMeta::debug() const {
  return "BlockMeta { offset: " + std::to_string(offset) +
         ", is_large: " + (is_large ? "true" : "false") +
         ", compression_type: " + std::string(debug_name(compression_type)) +
         ", first_key: " + debug_bytes(first_key) +
         ", last_key: " + (last_key ? "Some(" + debug_bytes(*last_key) + ")" : "None") + " }";
}

std::expected<SsTable, common::DorvError> SsTable::import_all_with(bytes::BytesSlice bytes,
                                                                   bool validate_blocks,
                                                                   bool check_checksum) {
  const bytes::ByteView image = bytes.bytes();
  const std::size_t len = image.size();
  // More than 8 bytes are needed for the fixed reads below at both ends of the image to stay in
  // range.
  if (len <= 8 || len > kMaxImageSize) {
    return std::unexpected(decode_error("Invalid sstable bytes"));
  }
  if (std::memcmp(image.data(), detail::kMagic, 4) != 0) {
    return std::unexpected(decode_error("Invalid magic number"));
  }
  if (image[4] != 0) {
    return std::unexpected(decode_error("Invalid schema version " + std::to_string(image[4]) +
                                        ", current support max version is 0"));
  }
  const std::size_t meta_offset = common::load_le<std::uint32_t>(image.subspan(len - 4, 4));
  // The first test keeps the subtraction in the second from wrapping; together they guarantee room
  // for the 4-byte block count.
  if (meta_offset >= len - 4 || len - 4 - meta_offset < 4) {
    return std::unexpected(invalid_bytes());
  }
  const std::uint32_t count = common::load_le<std::uint32_t>(image.subspan(meta_offset, 4));
  const std::size_t entries_start = meta_offset + 4;
  // An entry takes at least 7 bytes: offset 4, key length 2, flags 1. With a length of 100 and
  // metadata at 60, entries start at 64 and have 92 - 64 = 28 bytes, so a count above 4 is
  // refused. This runs before the count is used to reserve memory.
  if (count > kMaxBlocks || (len - 4) - entries_start < 4 ||
      (len - 8) - entries_start < 7 * static_cast<std::size_t>(count)) {
    return std::unexpected(invalid_bytes());
  }
  // Covers the metadata entries only, leaving out the count before them and the last 8 bytes of
  // the image.
  const std::uint32_t computed =
      detail::checksum(image.subspan(entries_start, len - 8 - entries_start));

  std::vector<BlockMeta> meta;
  meta.reserve(count);
  // The limit takes in the stored checksum, which is read after the entries, but not the final
  // metadata offset.
  MetaReader reader(image, entries_start, len - 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    BlockMeta m;
    auto offset = reader.take<std::uint32_t>();
    // Each read happens only if the one before it succeeded, so testing `flags` covers all four.
    auto first_len = offset ? reader.take<std::uint16_t>() : std::nullopt;
    auto first_at = first_len ? reader.take_span(*first_len) : std::nullopt;
    auto flags = first_at ? reader.take<std::uint8_t>() : std::nullopt;
    if (!flags) {
      return std::unexpected(invalid_bytes());
    }
    // The low seven bits are the compression code and the top bit marks a large block: 0x81 is a
    // large LZ4 block.
    auto compression = compression_type_from_u8(*flags & 0x7F);
    if (!compression) {
      return std::unexpected(compression.error());
    }
    m.offset = *offset;
    m.is_large = (*flags & 0x80) != 0;
    m.compression_type = *compression;
    m.first_key = bytes.slice(*first_at, *first_at + *first_len);
    // A large block stores no last key; last_key_or_first() supplies the first key in its place.
    if (!m.is_large) {
      auto last_len = reader.take<std::uint16_t>();
      auto last_at = last_len ? reader.take_span(*last_len) : std::nullopt;
      if (!last_at) {
        return std::unexpected(invalid_bytes());
      }
      m.last_key = bytes.slice(*last_at, *last_at + *last_len);
    }
    meta.push_back(std::move(m));
  }
  auto stored = reader.take<std::uint32_t>();
  if (!stored) {
    return std::unexpected(invalid_bytes());
  }
  // Compared whatever `check_checksum` says, as that flag governs only the block checksums.
  if (*stored != computed) {
    return std::unexpected(common::DorvError::DecodeChecksumMismatchError{});
  }

  if (meta.empty()) {
    return std::unexpected(invalid_bytes());
  }
  for (std::size_t i = 0; i < meta.size(); ++i) {
    std::size_t start = meta[i].offset;
    std::size_t end = block_end(meta, meta_offset, i);
    // Blocks start after the 5 bytes of magic and version, must not be empty or run backwards, and
    // need 4 bytes for their checksum. Ordering is tested before the subtraction so that it cannot
    // wrap.
    if (start < 5 || end <= start || end - start < 4 || end > meta_offset) {
      return std::unexpected(invalid_bytes());
    }
  }

  if (validate_blocks) {
    std::optional<bytes::BytesSlice> previous_last;
    for (std::size_t i = 0; i < meta.size(); ++i) {
      const BlockMeta& m = meta[i];
      auto block = Block::try_decode(bytes.slice(m.offset, block_end(meta, meta_offset, i)),
                                     m.is_large, m.first_key, m.compression_type);
      if (!block) {
        return std::unexpected(block.error());
      }
      bytes::BytesSlice last = block->last_key();
      // The decoded last key must agree with the metadata, and each block must start strictly
      // above the previous block's last key, so a key repeated across two blocks is refused.
      if (last != m.last_key_or_first() || m.first_key > last ||
          (previous_last && !(*previous_last < m.first_key))) {
        return std::unexpected(invalid_bytes());
      }
      previous_last = last;
    }
  }

  if (check_checksum) {
    for (std::size_t i = 0; i < meta.size(); ++i) {
      std::size_t start = meta[i].offset;
      std::size_t end = block_end(meta, meta_offset, i);
      if (end > len) {
        return std::unexpected(invalid_bytes());
      }
      // A block's last 4 bytes hold the checksum of everything before them in the block.
      std::uint32_t block_sum = common::load_le<std::uint32_t>(image.subspan(end - 4, 4));
      if (block_sum != detail::checksum(image.subspan(start, end - 4 - start))) {
        return std::unexpected(common::DorvError::DecodeChecksumMismatchError{});
      }
    }
  }

  SsTable table;
  table.data_ = std::move(bytes);
  // Both end keys are read before `meta` is moved into the table.
  table.first_key_ = meta.front().first_key;
  table.last_key_ = meta.back().last_key_or_first();
  table.meta_ = std::move(meta);
  table.meta_offset_ = meta_offset;
  return table;
}

// The copy starts with an empty cache of its own, so blocks decoded for one table are not carried
// to the other.
SsTable::SsTable(const SsTable& other)
    : data_(other.data_),
      first_key_(other.first_key_),
      last_key_(other.last_key_),
      meta_(other.meta_),
      meta_offset_(other.meta_offset_),
      cache_(other.cache_->empty_copy()) {}

SsTable& SsTable::operator=(const SsTable& other) {
  if (this != &other) {
    *this = SsTable(other);
  }
  return *this;
}

// Finds the last block whose first key is not above `key`. For first keys a, f, m and key g the
// search ends at 2 and returns 1. A key below all of them gives 0, and a key between two blocks
// gives the earlier one, so the caller must still look for the key itself.
std::size_t SsTable::block_for_key(bytes::ByteView key) const {
  std::size_t lo = 0;
  std::size_t hi = meta_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (bytes::compare(meta_[mid].first_key, key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo == 0 ? 0 : lo - 1;
}

std::expected<std::shared_ptr<const Block>, common::DorvError> SsTable::read_block(
    std::size_t index) const {
  const BlockMeta& m = meta_[index];
  auto block = Block::try_decode(data_.slice(m.offset, block_end(meta_, meta_offset_, index)),
                                 m.is_large, m.first_key, m.compression_type);
  if (!block) {
    // The specific reason goes to the diagnostics only; callers get the general corruption error.
    // `index` must be a valid block number, as it is not checked here.
    base::diagnose("block " + std::to_string(index) +
                   " of a sorted table does not decode: " + block.error().message());
    return std::unexpected(common::DorvError::DecodeDataCorruptionError{});
  }
  return std::make_shared<const Block>(std::move(*block));
}

std::expected<std::shared_ptr<const Block>, common::DorvError> SsTable::read_block_cached(
    std::size_t index) const {
  auto block = cache_->get_or_load(index, [&]() -> std::shared_ptr<const Block> {
    auto read = read_block(index);
    // The cache deals in pointers, so a failed read is passed through it as null and turned back
    // into an error below.
    return read ? *read : nullptr;
  });
  if (!block) {
    return std::unexpected(common::DorvError::DecodeDataCorruptionError{});
  }
  return block;
}

std::expected<std::optional<bytes::BytesSlice>, common::DorvError> SsTable::get(
    bytes::ByteView key) const {
  // Keys outside the table's range are answered without decoding a block.
  if (meta_.empty() || bytes::compare(key, first_key_) < 0 || bytes::compare(key, last_key_) > 0) {
    return std::nullopt;
  }
  auto block = read_block_cached(block_for_key(key));
  if (!block) {
    return std::unexpected(std::move(block.error()));
  }
  BlockIter it = BlockIter::new_seek_to_key(std::move(*block), key);
  // The seek stops at the first key not below `key`, which may be a larger one or the end of the
  // block, so equality has to be tested.
  if (it.has_next() && bytes::compare(it.front_key(), key) == 0) {
    return it.peek_next_curr_value();
  }
  return std::nullopt;
}

// A removal marker counts as present here, because its empty value is still a value;
// MemKvStore::get() is where markers become absent.
std::expected<bool, common::DorvError> SsTable::contains_key(bytes::ByteView key) const {
  auto value = get(key);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return value->has_value();
}

std::string SsTable::debug() const {
  std::string meta = "[";
  for (std::size_t i = 0; i < meta_.size(); ++i) {
    meta += (i ? ", " : "") + meta_[i].debug();
  }
  meta += "]";
  // Prints every byte of the image, so the text is at least as long as the table.
  return "SsTable { data: " + debug_bytes(data_) + ", first_key: " + debug_bytes(first_key_) +
         ", last_key: " + debug_bytes(last_key_) + ", meta: " + meta +
         ", meta_offset: " + std::to_string(meta_offset_) +
         ", block_cache: BlockCache { entries: " + std::to_string(cache_->entries()) +
         ", weight: " + std::to_string(cache_->weight()) + " } }";
}

}  // namespace dorv::kv_store
