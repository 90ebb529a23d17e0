// The frame of every blob a document exports or imports: 22 header bytes,
// then the body.
//
//   0..4    "dorv"
//   4..20   checksum field: for modes 3 and 4 twelve zero bytes (not read)
//           and the xxHash32 of bytes 20.. (seed "DORV" read little-endian)
//           stored little-endian at 16..20; for the older modes 1 and 2 the
//           MD5 digest of bytes 20.. over all sixteen bytes
//   20..22  the mode, big-endian
//   22..    the body
//
// The checksum covers the mode field and the body, not the magic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"

namespace dorv::internal::encoding {

// The mode a blob stores. Auto is what an exporter may be asked for and is
// never stored; OutdatedRle and OutdatedSnapshot are recognised and refused.
enum class EncodeMode : std::uint8_t {
  OutdatedRle = 1,
  OutdatedSnapshot = 2,
  FastSnapshot = 3,
  FastUpdates = 4,
  Auto = 255,
};

// The variant's name: "OutdatedRle", "FastSnapshot", ...
std::string_view to_string(EncodeMode mode);

inline constexpr std::size_t kHeaderLen = 22;
inline constexpr std::size_t kChecksumStart = 20;
inline constexpr std::uint32_t kXxhSeed = 0x56524F44;  // "DORV" read little-endian

// A header read from a blob: views into it, not copies.
struct BlobHeaderAndBody {
  // Bytes 20 to the end: what the checksum covers.
  bytes::ByteView checksummed;
  // Bytes 22 to the end.
  bytes::ByteView body;
  // Bytes 4 to 20.
  bytes::ByteView checksum;
  EncodeMode mode = EncodeMode::FastUpdates;
};

// Appends the 22 header bytes of `mode` with a zero checksum field.
void write_header(std::vector<std::uint8_t>& blob, EncodeMode mode);
// Writes the xxHash32 of bytes 20.. into bytes 16..20 of a blob that starts
// with a header.
void fill_checksum(std::vector<std::uint8_t>& blob);

using BodyWriter =
    std::function<std::expected<void, common::DorvEncodeError>(std::vector<std::uint8_t>&)>;

// A blob of `mode` in a vector reserved for `capacity` bytes: the header, the
// body `write_body` appends, the checksum. The writer's error is answered
// unchanged and the partial blob dropped.
std::expected<std::vector<std::uint8_t>, common::DorvEncodeError> encode_with_capacity(
    EncodeMode mode, std::size_t capacity, const BodyWriter& write_body);

// Reads and checks a header, in this order: at least 22 bytes, the magic,
// the mode (255 and anything but 1 to 4 refused), then, when
// `check_checksum`, the checksum of the mode.
std::expected<BlobHeaderAndBody, common::DorvError> parse_header_and_body(bytes::ByteView blob,
                                                                          bool check_checksum);

// The MD5 digest of the older modes.
std::array<std::uint8_t, 16> md5_digest(bytes::ByteView bytes);
// The xxHash32 of modes 3 and 4.
std::uint32_t xxh32_checksum(bytes::ByteView bytes);

}  // namespace dorv::internal::encoding
