// Writing and reading the 22-byte blob header.
#include "dorv/internal/encoding/blob_header.h"

#include <openssl/evp.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "dorv/base/panic.h"

namespace dorv::internal::encoding {

using common::DorvError;

namespace {

constexpr std::uint8_t kMagic[4] = {'d', 'o', 'r', 'v'};

std::unexpected<DorvError> decode_error(std::string text) {
  return std::unexpected(DorvError(DorvError::DecodeError{std::move(text)}));
}

}  // namespace

std::string_view to_string(EncodeMode mode) {
  switch (mode) {
    case EncodeMode::OutdatedRle:
      return "OutdatedRle";
    case EncodeMode::OutdatedSnapshot:
      return "OutdatedSnapshot";
    case EncodeMode::FastSnapshot:
      return "FastSnapshot";
    case EncodeMode::FastUpdates:
      return "FastUpdates";
    case EncodeMode::Auto:
      return "Auto";
  }
  base::panic("internal error: entered unreachable code");
}

// Writing and checking both go through this function, so the seed is the same on both sides.
std::uint32_t xxh32_checksum(bytes::ByteView bytes) {
  return XXH32(bytes.data(), bytes.size(), kXxhSeed);
}

std::array<std::uint8_t, 16> md5_digest(bytes::ByteView bytes) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_md5(), nullptr) != 1 ||
      len != digest.size()) {
    base::panic("MD5 digest failed");
  }
  return digest;
}

// Appends 4 magic bytes, 16 zero bytes for the checksum and the mode with its high byte first, so
// a mode value of 3 ends the header with 0, 3. The blob must be empty beforehand, because the
// checksum is later stored at fixed offsets.
void write_header(std::vector<std::uint8_t>& blob, EncodeMode mode) {
  blob.insert(blob.end(), std::begin(kMagic), std::end(kMagic));
  blob.insert(blob.end(), 16, 0);
  const auto value = static_cast<std::uint16_t>(mode);
  blob.push_back(static_cast<std::uint8_t>(value >> 8));
  blob.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Call this after the last body byte is in place; anything appended or changed later in the
// covered range makes the blob fail its check.
void fill_checksum(std::vector<std::uint8_t>& blob) {
  if (blob.size() < kHeaderLen) {
    base::panic("assertion failed: a blob holds its header");
  }
  const std::uint32_t sum = xxh32_checksum(bytes::ByteView(blob).subspan(kChecksumStart));
  // Stores the sum in bytes 16 to 19, low byte first: 0x11223344 becomes 44 33 22 11. Bytes 4 to
  // 15 keep their zeros.
  for (int i = 0; i < 4; ++i) {
    blob[16 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
  }
}

std::expected<std::vector<std::uint8_t>, common::DorvEncodeError> encode_with_capacity(
    EncodeMode mode, std::size_t capacity, const BodyWriter& write_body) {
  std::vector<std::uint8_t> blob;
  blob.reserve(capacity);
  write_header(blob, mode);
  // If the writer fails, its error is returned and the partly written blob is dropped, so a blob
  // without a checksum does not get out.
  if (auto written = write_body(blob); !written) {
    return std::unexpected(std::move(written.error()));
  }
  fill_checksum(blob);
  return blob;
}

// Checks length, magic, mode and then checksum, and reports the first that fails. The views in the
// result point into the caller's bytes, which must outlive them.
std::expected<BlobHeaderAndBody, DorvError> parse_header_and_body(bytes::ByteView blob,
                                                                  bool check_checksum) {
  if (blob.size() < kHeaderLen) {
    return decode_error("Invalid import data");
  }
  if (!std::equal(std::begin(kMagic), std::end(kMagic), blob.begin())) {
    return decode_error("Invalid magic bytes");
  }
  // High byte first, the reverse of how the header is written; the length check above makes both
  // reads valid.
  const std::uint16_t value = static_cast<std::uint16_t>((blob[20] << 8) | blob[21]);
  if (value == 255) {
    return decode_error("Invalid import mode `Auto` in encoded blob");
  }
  // Modes outside 1 to 4 are reported with their value, apart from corrupt data. This also keeps
  // the cast below within the modes handled here.
  if (value < 1 || value > 4) {
    return std::unexpected(DorvError(DorvError::IncompatibleFutureEncodingError{value}));
  }
  BlobHeaderAndBody out{blob.subspan(kChecksumStart), blob.subspan(kHeaderLen), blob.subspan(4, 16),
                        static_cast<EncodeMode>(value)};
  if (check_checksum) {
    bool matches = false;
    // The two fast modes compare only the last four bytes of the checksum field, read low byte
    // first as they were stored. The outdated modes compare all sixteen with an MD5 digest.
    if (out.mode == EncodeMode::FastSnapshot || out.mode == EncodeMode::FastUpdates) {
      const std::uint32_t stored = std::uint32_t{blob[16]} | (std::uint32_t{blob[17]} << 8) |
                                   (std::uint32_t{blob[18]} << 16) |
                                   (std::uint32_t{blob[19]} << 24);
      matches = stored == xxh32_checksum(out.checksummed);
    } else {
      const auto digest = md5_digest(out.checksummed);
      matches = std::equal(digest.begin(), digest.end(), out.checksum.begin());
    }
    if (!matches) {
      return std::unexpected(DorvError(DorvError::DecodeChecksumMismatchError{}));
    }
  }
  return out;
}

}  // namespace dorv::internal::encoding
