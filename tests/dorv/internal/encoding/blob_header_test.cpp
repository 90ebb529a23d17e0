// The blob header: what the writer puts in each field and every refusal of
// the reader, with python's xxhash and hashlib as the oracle of both
// checksums.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorv/internal/encoding/blob_header.h"
#include "dorv/internal/encoding/export_mode.h"

namespace dorv::internal::encoding {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds blobs with the writer, changes single bytes and checks what the reader makes of them.
// Both checksums come from a separate Python process, so the writer and the reader are not just
// compared with each other. The path is hex to the command line, the printed sums back through
// unhex into OracleSums, and from there into the expected bytes or into an older-mode blob built
// by hand. The layout used throughout is magic in bytes 0 to 3, checksum field in 4 to 19, mode in
// 20 and 21, body from 22.
std::string hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Reads two digits at a time; a single digit left at the end is dropped, and text that is not
// hexadecimal makes stoi throw.
Bytes unhex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// xxh32 is the checksum of the newer modes, md5 that of the older ones. Each call computes both,
// and the caller takes the one it needs.
struct OracleSums {
  std::uint32_t xxh32 = 0;
  Bytes md5;
};

// Python's checksums of the blob's bytes 20 on.
OracleSums oracle(const Bytes& blob) {
  // The blob travels as a command-line argument with two digits per byte. The largest one here,
  // with a body of 1000 bytes, gives 2044 digits.
  const std::string command =
      std::string(TARNWICK_PYTHON) + " " + TARNWICK_CHECKSUM_ORACLE + " " + hex(blob);
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 256> buffer{};
  // fread returns 0 at the end of the output, which ends the loop; output longer than the buffer
  // is collected in pieces.
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), n);
  }
  const int status = ::pclose(pipe);
  // pclose returns a wait status and not the exit code, so it has to be taken apart first. The
  // output is printed on failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const auto space = output.find(' ');
  EXPECT_NE(space, std::string::npos) << output;
  OracleSums sums;
  // The output is the xxHash32 in hexadecimal, a space, then the MD5. Taking exactly 32 digits
  // gives 16 bytes and leaves out a trailing newline.
  sums.xxh32 = static_cast<std::uint32_t>(std::stoul(output.substr(0, space), nullptr, 16));
  sums.md5 = unhex(output.substr(space + 1, 32));
  return sums;
}

// The callback appends the body behind the header, and encode_with_capacity fills in the checksum
// once the body is there. 22 is just the header's size; the vector grows for a longer body.
Bytes blob_of(EncodeMode mode, const Bytes& body) {
  auto blob = encode_with_capacity(mode, 22,
                                   [&](Bytes& out) -> std::expected<void, common::DorvEncodeError> {
                                     out.insert(out.end(), body.begin(), body.end());
                                     return {};
                                   });
  EXPECT_TRUE(blob.has_value());
  return *blob;
}

// A blob of an older mode with its MD5 over bytes 4 to 20.
Bytes md5_blob(std::uint8_t mode, const Bytes& body, bool right_digest) {
  Bytes blob = {'d', 'o', 'r', 'v'};
  // Holds the place of the digest. The MD5 covers bytes 20 on, so it can be computed while these
  // 16 bytes are still zero and be written in afterwards.
  blob.insert(blob.end(), 16, 0);
  blob.push_back(0);
  blob.push_back(mode);
  blob.insert(blob.end(), body.begin(), body.end());
  Bytes digest = oracle(blob).md5;
  if (!right_digest) {
    // Changes one bit of the last digest byte, so a reader that compares just the first part of
    // the field would be caught.
    digest[15] ^= 1;
  }
  std::copy(digest.begin(), digest.end(), blob.begin() + 4);
  return blob;
}

// Turns both outcomes into text, so that a table can hold "accepted" next to the error messages.
std::string error_of(const Bytes& blob, bool check = true) {
  auto parsed = parse_header_and_body(blob, check);
  return parsed ? std::string("accepted") : parsed.error().message();
}

TEST(BlobHeader, EmptyUpdateIsTheExactTwentyTwoBytes) {
  const Bytes blob = blob_of(EncodeMode::FastUpdates, {});
  const std::uint32_t sum = oracle(blob).xxh32;
  Bytes expected = {'d', 'o', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    // The sum is stored with its lowest byte first, in bytes 16 to 19; the twelve bytes before it
    // stay zero.
    expected.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  }
  // The mode is stored with its high byte first, the opposite of the checksum: 0x00 0x04 is mode
  // 4.
  expected.push_back(0x00);
  expected.push_back(0x04);
  EXPECT_EQ(blob, expected);
  auto parsed = parse_header_and_body(blob, true);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->mode, EncodeMode::FastUpdates);
  EXPECT_TRUE(parsed->body.empty());
  // The checksummed part starts at the mode, so with an empty body it is the two mode bytes.
  EXPECT_EQ(parsed->checksummed.size(), 2u);
  EXPECT_EQ(parsed->checksum.size(), 16u);
}

TEST(BlobHeader, WriterChecksumMatchesTheOracleForBothWrittenModes) {
  for (EncodeMode mode : {EncodeMode::FastSnapshot, EncodeMode::FastUpdates}) {
    for (const Bytes& body : {Bytes{}, Bytes{1}, Bytes(1000, 0xAB), unhex("00ff10203040")}) {
      const Bytes blob = blob_of(mode, body);
      ASSERT_EQ(blob.size(), 22 + body.size());
      // Byte 19 is widened to unsigned before the shift, since a large value shifted by 24 would
      // not fit a signed int.
      const std::uint32_t stored = blob[16] | (blob[17] << 8) | (blob[18] << 16) |
                                   (static_cast<std::uint32_t>(blob[19]) << 24);
      EXPECT_EQ(stored, oracle(blob).xxh32) << to_string(mode) << " " << hex(body);
      EXPECT_EQ(Bytes(blob.begin() + 4, blob.begin() + 16), Bytes(12, 0));
      auto parsed = parse_header_and_body(blob, true);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->mode, mode);
      EXPECT_EQ(Bytes(parsed->body.begin(), parsed->body.end()), body);
    }
  }
}

// Each case changes a valid blob without renewing its checksum. The cases with a wrong magic or an
// unknown mode still get their own messages, which shows that both are tested before the checksum.
TEST(BlobHeader, ReaderRefusals) {
  // Three body bytes put the body at offsets 22 to 24, which the cases below address directly.
  const Bytes snapshot = blob_of(EncodeMode::FastSnapshot, {7, 8, 9});
  const auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes copy = snapshot;
    copy[at] = value;
    return copy;
  };
  const auto with_mode = [&](std::uint8_t high, std::uint8_t low) {
    Bytes copy = snapshot;
    copy[20] = high;
    copy[21] = low;
    return copy;
  };
  const std::string kShort = "Decode error: (Invalid import data)";
  const std::string kMagic = "Decode error: (Invalid magic bytes)";
  const std::string kChecksum = "Decode error: Checksum mismatch. The data is corrupted.";
  // The number in the message is the whole two-byte mode: 0x01 0x03 gives 1 * 256 + 3 = 259, and
  // not 3.
  const auto future = [](int v) {
    return "Decode error: Encoding version \"" + std::to_string(v) +
           "\" is incompatible. Dorv's encoding is backward compatible but not forward "
           "compatible. Please upgrade the version of Dorv to support this version of the "
           "exported data.";
  };
  struct Case {
    const char* name;
    Bytes blob;
    std::string expected;
  };
  const Bytes empty_update = blob_of(EncodeMode::FastUpdates, {});
  // Turning mode 3 into 4 gives a known mode, so the checksum has to catch it, as it covers the
  // mode bytes. Bytes 4 to 15 are not compared for the newer modes, so changing them is accepted.
  const std::vector<Case> cases = {
      {"nothing", {}, kShort},
      {"21 bytes of a valid header", Bytes(empty_update.begin(), empty_update.end() - 1), kShort},
      {"21 zero bytes", Bytes(21, 0), kShort},
      {"wrong magic", with(0, 'D'), kMagic},
      {"magic last byte", with(3, 'x'), kMagic},
      {"mode 0x00FF", with_mode(0x00, 0xFF),
       "Decode error: (Invalid import mode `Auto` in encoded blob)"},
      {"mode 0x0000", with_mode(0x00, 0x00), future(0)},
      {"mode 0x0100", with_mode(0x01, 0x00), future(256)},
      {"mode 0x0005", with_mode(0x00, 0x05), future(5)},
      {"mode 0x0103", with_mode(0x01, 0x03), future(259)},
      {"byte 21 from 3 to 4", with(21, 4), kChecksum},
      {"a body byte", with(23, 0xFF), kChecksum},
      {"the last body byte", with(24, 0), kChecksum},
      {"a checksum byte", with(17, snapshot[17] ^ 0x80), kChecksum},
      {"byte 4 changed", with(4, 0x55), "accepted"},
      {"byte 15 changed", with(15, 0x01), "accepted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.blob), c.expected) << c.name;
  }
  // Flipping byte 21 back (4 to 3) fails the same way.
  Bytes update_as_snapshot = blob_of(EncodeMode::FastUpdates, {1, 2});
  update_as_snapshot[21] = 3;
  EXPECT_EQ(error_of(update_as_snapshot), kChecksum);
  // Without the checksum check, only the frame is read.
  EXPECT_EQ(error_of(with(23, 0xFF), false), "accepted");
  // An unknown mode is refused even when the checksum check is off, because it belongs to reading
  // the frame.
  EXPECT_EQ(error_of(with_mode(0x00, 0x00), false), future(0));
}

TEST(BlobHeader, OlderModesCarryAnMd5OverTheWholeChecksumField) {
  for (std::uint8_t mode : {1, 2}) {
    for (const Bytes& body : {Bytes{}, Bytes{1, 2, 3}, Bytes(300, 0x11)}) {
      const Bytes right = md5_blob(mode, body, true);
      auto parsed = parse_header_and_body(right, true);
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      EXPECT_EQ(static_cast<int>(parsed->mode), mode);
      // The older modes use the full 16 bytes of the checksum field, where the newer ones use the
      // last 4.
      EXPECT_EQ(Bytes(parsed->checksum.begin(), parsed->checksum.end()),
                Bytes(right.begin() + 4, right.begin() + 20));
      EXPECT_EQ(error_of(md5_blob(mode, body, false)),
                "Decode error: Checksum mismatch. The data is corrupted.");
      // The xxHash32 of the newer modes is no answer for an older mode.
      Bytes as_new = blob_of(EncodeMode::FastUpdates, body);
      // Changes the mode alone, so the field still holds twelve zero bytes and an xxHash32, which
      // cannot pass for the MD5.
      as_new[21] = mode;
      EXPECT_EQ(error_of(as_new), "Decode error: Checksum mismatch. The data is corrupted.");
    }
  }
}

TEST(BlobHeader, WriterErrorDropsTheBlob) {
  // The callback fails after it has already written a byte. The caller must get the error and no
  // partly written blob.
  auto blob = encode_with_capacity(
      EncodeMode::FastSnapshot, 22, [](Bytes& out) -> std::expected<void, common::DorvEncodeError> {
        out.push_back(1);
        return std::unexpected(
            common::DorvEncodeError(common::DorvEncodeError::Internal{"no body"}));
      });
  ASSERT_FALSE(blob.has_value());
  EXPECT_EQ(blob.error().message(), "Export failed: no body");
}

TEST(BlobHeader, ModeNames) {
  EXPECT_EQ(to_string(EncodeMode::OutdatedRle), "OutdatedRle");
  EXPECT_EQ(to_string(EncodeMode::OutdatedSnapshot), "OutdatedSnapshot");
  EXPECT_EQ(to_string(EncodeMode::FastSnapshot), "FastSnapshot");
  EXPECT_EQ(to_string(EncodeMode::FastUpdates), "FastUpdates");
  EXPECT_EQ(to_string(EncodeMode::Auto), "Auto");
  EXPECT_EQ(to_string(ExportMode::snapshot()), "Snapshot");
  // Several export modes share one blob mode: updates from a version and updates in a range both
  // become FastUpdates, while StateOnly is written as FastSnapshot.
  EXPECT_EQ(blob_mode_of(ExportMode::snapshot()), EncodeMode::FastSnapshot);
  EXPECT_EQ(blob_mode_of(ExportMode::updates({})), EncodeMode::FastUpdates);
  EXPECT_EQ(blob_mode_of(ExportMode::updates_in_range({})), EncodeMode::FastUpdates);
  EXPECT_EQ(blob_mode_of(ExportMode{ExportMode::StateOnly{}}), EncodeMode::FastSnapshot);
  // A StateOnly mode without a version prints None in its place.
  EXPECT_EQ(to_string(ExportMode{ExportMode::StateOnly{}}), "StateOnly(None)");
}

}  // namespace
}  // namespace dorv::internal::encoding
