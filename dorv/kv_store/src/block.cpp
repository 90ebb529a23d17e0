// Block building, encoding, decoding with its checks, and entry access.
#include "block.h"

#include <algorithm>
#include <cstring>

#include "checksum.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "dorv/kv_store/limits.h"

namespace dorv::kv_store {

namespace {

// Entry starts are stored as u16, so data beyond this length could hold entries that no offset
// reaches.
constexpr std::size_t kMaxBlockData = 65'535;
constexpr std::size_t kMaxEntries = 65'535;
// The largest raw normal block a decoder can accept: data, offsets, count.
constexpr std::size_t kMaxRawNormalBlock = 65'535 + 2 * 65'535 + 2;

common::DorvError invalid_bytes() {
  return common::DorvError::DecodeError{"Invalid bytes"};
}

// The caller must have checked that pos + 2 lies within bytes.
std::uint16_t u16_at(bytes::ByteView bytes, std::size_t pos) {
  return common::load_le<std::uint16_t>(bytes.subspan(pos, 2));
}

}  // namespace

Block Block::normal(bytes::BytesSlice data, bytes::BytesSlice first_key,
                    std::vector<std::uint16_t> offsets, std::optional<StoredForm> stored) {
  Block b;
  b.data_ = std::move(data);
  b.first_key_ = std::move(first_key);
  b.offsets_ = std::move(offsets);
  b.stored_ = std::move(stored);
  return b;
}

Block Block::large(bytes::BytesSlice value, bytes::BytesSlice key,
                   std::optional<StoredForm> stored) {
  Block b;
  b.is_large_ = true;
  b.data_ = std::move(value);
  b.first_key_ = std::move(key);
  b.stored_ = std::move(stored);
  return b;
}

std::expected<Block, common::DorvError> Block::try_decode(bytes::BytesSlice stored, bool is_large,
                                                          bytes::BytesSlice first_key,
                                                          CompressionType compression) {
  // Entry 0 does not carry its key and later entries borrow their prefix from it, so a block
  // without a first key cannot be read.
  if (first_key.empty()) {
    return std::unexpected(invalid_bytes());
  }
  // The last four bytes are the checksum. With fewer, the subtraction below would wrap round.
  if (stored.size() < 4 || (!is_large && stored.size() <= 3)) {
    return std::unexpected(invalid_bytes());
  }
  bytes::ByteView payload = stored.bytes().first(stored.size() - 4);
  std::vector<std::uint8_t> raw;
  // A normal block has a largest possible raw size, set by its 16-bit fields, which is passed as
  // the limit. A large block's value has no such bound in its layout.
  auto decoded = decompress(raw, payload, compression, is_large ? SIZE_MAX : kMaxRawNormalBlock);
  if (!decoded) {
    return std::unexpected(decoded.error());
  }
  // Kept beside the decoded data so that encode can write the same bytes back without compressing
  // again.
  StoredForm form{stored, compression};
  if (is_large) {
    return Block::large(bytes::BytesSlice::from_vector(std::move(raw)), std::move(first_key),
                        std::move(form));
  }
  std::size_t r = raw.size();
  if (r <= 1) {
    return std::unexpected(invalid_bytes());
  }
  std::size_t n = u16_at(raw, r - 2);
  // The count comes from the stored bytes, so it is held against the real length before any offset
  // is read: n = 3 needs at least 8 bytes.
  if (n == 0 || r < 2 * n + 2) {
    return std::unexpected(invalid_bytes());
  }
  // For example, 20 raw bytes with n = 3 leave 20 - 6 - 2 = 12 bytes of entry data.
  std::size_t data_len = r - 2 * n - 2;
  if (data_len >= 65'536) {
    return std::unexpected(invalid_bytes());
  }
  std::vector<std::uint16_t> offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    offsets[i] = u16_at(raw, data_len + 2 * i);
  }
  // Cuts off the offsets and the count, because the last entry is taken to end where the data
  // ends.
  raw.resize(data_len);
  Block block = Block::normal(bytes::BytesSlice::from_vector(std::move(raw)), std::move(first_key),
                              std::move(offsets), std::move(form));
  // The accessors key_at, value_range and compare_key_at follow offsets and lengths without
  // checking them, so a decoded block must pass here first.
  if (!block.validate_decoded_data()) {
    return std::unexpected(invalid_bytes());
  }
  return block;
}

bool Block::validate_decoded_data() const {
  if (offsets_.empty() || offsets_[0] != 0) {
    return false;
  }
  const std::size_t len = data_.size();
  const std::size_t n = offsets_.size();
  if (n >= 2 && offsets_[1] > len) {
    return false;
  }
  // Each key is compared with the one before it, beginning with the block's first key.
  std::vector<std::uint8_t> previous(first_key_.bytes().begin(), first_key_.bytes().end());
  std::vector<std::uint8_t> key;
  for (std::size_t j = 1; j < n; ++j) {
    std::size_t start = offsets_[j];
    std::size_t end = j + 1 < n ? offsets_[j + 1] : len;
    // Starts may not run backwards or past the data, and an entry needs at least 3 bytes for its
    // prefix length and suffix length.
    if (start < offsets_[j - 1] || end < start || end > len || end - start < 3) {
      return false;
    }
    std::size_t p = data_[start];
    if (p > first_key_.size()) {
      return false;
    }
    std::size_t s = u16_at(data_, start + 1);
    // The suffix must end inside its own entry. Ending exactly at the entry's end is allowed and
    // means an empty value.
    if (start + 3 + s > end) {
      return false;
    }
    key.assign(first_key_.data(), first_key_.data() + p);
    key.insert(key.end(), data_.data() + start + 3, data_.data() + start + 3 + s);
    // Keys must rise strictly, so a duplicate is refused as well as a key out of order.
    if (key.empty() || key.size() > kMaxKeySize || bytes::compare(key, previous) <= 0) {
      return false;
    }
    previous.swap(key);
  }
  return true;
}

void Block::append_raw(std::vector<std::uint8_t>& out) const {
  out.insert(out.end(), data_.bytes().begin(), data_.bytes().end());
  if (!is_large_) {
    for (std::uint16_t offset : offsets_) {
      common::put_le<std::uint16_t>(out, offset);
    }
    common::put_le<std::uint16_t>(out, static_cast<std::uint16_t>(offsets_.size()));
  }
}

CompressionType Block::encode(std::vector<std::uint8_t>& out, CompressionType requested) const {
  // The stored bytes already end in their checksum, so they are copied whole and none is added.
  // With another compression requested, the block is encoded afresh.
  if (stored_ && stored_->compression == requested) {
    out.insert(out.end(), stored_->bytes.bytes().begin(), stored_->bytes.bytes().end());
    return stored_->compression;
  }
  // out may already hold earlier blocks. Everything below, the checksum included, concerns only
  // the bytes from start on.
  const std::size_t start = out.size();
  CompressionType used = requested;
  if (requested == CompressionType::none) {
    append_raw(out);
  } else {
    // The raw block is formed in a buffer that lives with the thread, so
    // that encoding a block allocates nothing once it has grown.
    thread_local std::vector<std::uint8_t> raw;
    raw.clear();
    append_raw(raw);
    compress(out, raw, requested);
    // If 100 raw bytes became a frame of 107, the frame is cut off again and the raw bytes take
    // its place. At equal length the frame stays. The caller must record the returned type, since
    // decoding depends on it.
    if (raw.size() < out.size() - start) {
      out.resize(start);
      out.insert(out.end(), raw.begin(), raw.end());
      used = CompressionType::none;
    }
    if (raw.capacity() > kMaxRawNormalBlock) {
      raw = {};  // a large value's copy is not kept
    }
  }
  // Computed after the choice between frame and raw bytes, so it covers the payload exactly as
  // stored.
  std::uint32_t sum = detail::checksum(bytes::ByteView(out).subspan(start));
  common::put_le<std::uint32_t>(out, sum);
  return used;
}

bytes::BytesSlice Block::last_key() const {
  if (is_large_ || offsets_.size() <= 1) {
    return first_key_;
  }
  return key_at(offsets_.size() - 1);
}

std::size_t Block::entry_end(std::size_t i) const {
  return i + 1 < offsets_.size() ? offsets_[i + 1] : data_.size();
}

std::pair<std::size_t, std::size_t> Block::value_range(std::size_t i) const {
  if (is_large_) {
    return {0, data_.size()};
  }
  if (i == 0) {
    return {0, entry_end(0)};
  }
  // With a start of 10, a suffix of 4 bytes and the next entry at 25, the value is 17..25, 8 bytes
  // long.
  std::size_t start = offsets_[i];
  std::size_t s = u16_at(data_, start + 1);
  return {start + 3 + s, entry_end(i)};
}

// Entry 0 answers the stored first key; any later key is put together in a new buffer. With first
// key "apple", prefix length 4 and suffix "y", the result is "apply".
bytes::BytesSlice Block::key_at(std::size_t i) const {
  if (is_large_ || i == 0) {
    return first_key_;
  }
  std::size_t start = offsets_[i];
  std::size_t p = data_[start];
  std::size_t s = u16_at(data_, start + 1);
  std::vector<std::uint8_t> key(first_key_.data(), first_key_.data() + p);
  key.insert(key.end(), data_.data() + start + 3, data_.data() + start + 3 + s);
  return bytes::BytesSlice::from_vector(std::move(key));
}

bytes::BytesSlice Block::value_at(std::size_t i) const {
  auto [from, to] = value_range(i);
  return data_.slice(from, to);
}

std::strong_ordering Block::compare_key_at(std::size_t i, bytes::ByteView k) const {
  if (is_large_ || i == 0) {
    return bytes::compare(first_key_, k);
  }
  std::size_t start = offsets_[i];
  std::size_t p = data_[start];
  std::size_t s = u16_at(data_, start + 1);
  bytes::ByteView prefix = first_key_.bytes().first(p);
  bytes::ByteView suffix = data_.bytes().subspan(start + 3, s);
  // k ends within the prefix, so the prefix alone settles the order: for prefix "appl", k = "ap"
  // makes the entry greater. The two cannot be equal, as their lengths differ.
  if (k.size() < p) {
    return bytes::compare(prefix, k);
  }
  auto head = bytes::compare(prefix, k.first(p));
  if (head != 0) {
    return head;
  }
  // The first p bytes agree, so what remains of both keys decides.
  return bytes::compare(suffix, k.subspan(p));
}

BlockBuilder::BlockBuilder(std::size_t block_size) : block_size_(block_size) {
  // A normal block's data stays below block_size; room for it up front spares
  // the data its growth steps. Entries take at least 5 bytes with their offset.
  data_.reserve(std::min(block_size, kMaxBlockData));
  offsets_.reserve(std::min(block_size, kMaxBlockData) / 5);
}

// Key order is not checked here. Callers must add keys in strictly rising order, or try_decode
// will refuse the block once it is written.
bool BlockBuilder::add(bytes::ByteView key, bytes::ByteView value) {
  if (key.empty()) {
    return false;
  }
  if (empty()) {
    // An empty builder takes any entry with a non-empty key, so one refused by a full block fits
    // the next. With a block size of 4096, a value of 5000 bytes becomes a large block, while one
    // of exactly 4096 stays normal.
    if (value.size() >= 65'536 || value.size() > block_size_) {
      data_.assign(value.begin(), value.end());
      is_large_ = true;
      first_key_ = bytes::BytesSlice::from_bytes(key);
      return true;
    }
    first_key_ = bytes::BytesSlice::from_bytes(key);
    // data_ is still empty, so this offset is 0, as validate_decoded_data demands.
    offsets_.push_back(static_cast<std::uint16_t>(data_.size()));
    data_.insert(data_.end(), value.begin(), value.end());
    return true;
  }
  // A large block holds a single entry, and the entry count of a normal one must fit in a u16.
  if (is_large_ || offsets_.size() > kMaxEntries - 1) {
    return false;
  }
  bytes::ByteView first = first_key_.bytes();
  std::size_t shorter = std::min(first.size(), key.size());
  std::size_t p = 0;
  // The prefix length is stored in one byte, hence the stop at 255.
  while (p < shorter && p < 255 && key[p] == first[p]) {
    ++p;
  }
  // When one key is a prefix of the other, nothing is shared and the whole key is stored: after
  // "app", the key "apple" gets p = 0 and s = 5.
  if (p == shorter) {
    p = 0;
  }
  std::size_t s = key.size() - p;
  // The first limit keeps the offsets and the suffix length within 16 bits, whatever the block
  // size; the second keeps the block near its configured size.
  if (data_.size() + 3 + s + value.size() > kMaxBlockData ||
      estimated_size() + s + value.size() + 3 > block_size_) {
    return false;
  }
  // Recorded before anything is appended, since the offset is where this entry starts.
  offsets_.push_back(static_cast<std::uint16_t>(data_.size()));
  data_.push_back(static_cast<std::uint8_t>(p));
  common::put_le<std::uint16_t>(data_, static_cast<std::uint16_t>(s));
  data_.insert(data_.end(), key.begin() + static_cast<std::ptrdiff_t>(p), key.end());
  data_.insert(data_.end(), value.begin(), value.end());
  return true;
}

std::size_t BlockBuilder::estimated_size() const {
  if (is_large_) {
    return data_.size();
  }
  // The 6 covers the u16 entry count and the 4-byte checksum: 100 data bytes in 3 entries give 100
  // + 6 + 6 = 112.
  return data_.size() + 2 * offsets_.size() + 6;
}

// Moves the buffers out, so the builder is spent afterwards.
Block BlockBuilder::build() && {
  if (is_large_) {
    return Block::large(bytes::BytesSlice::from_vector(std::move(data_)), std::move(first_key_));
  }
  return Block::normal(bytes::BytesSlice::from_vector(std::move(data_)), std::move(first_key_),
                       std::move(offsets_));
}

}  // namespace dorv::kv_store
