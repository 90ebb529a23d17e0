// Blocks: the builder's rules, raw and stored layouts, decoding checks and
// the two-ended cursor.
#include <gtest/gtest.h>

#include "block.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "kv_test_util.h"

namespace dorv::kv_store {
namespace {

using testing::bv;
using testing::hex;
using testing::text;

// Follows blocks from the builder to bytes and back, then walks them with the cursor. Tests add
// pairs to a BlockBuilder, move it into build() and pass the block through this helper, which
// returns the encoded bytes and, on request, the compression type really written. Decoding takes
// the first key, the large flag and the compression type from its caller, so each test has to hand
// try_decode the values that match its bytes. The cursor tests share one immutable block between
// several iterators.
std::vector<std::uint8_t> stored(const Block& block, CompressionType type,
                                 CompressionType* used = nullptr) {
  std::vector<std::uint8_t> out;
  CompressionType u = block.encode(out, type);
  if (used) {
    *used = u;
  }
  return out;
}

// The prefix length the builder chose for the second entry.
std::size_t prefix_of_second(const std::string& first, const std::string& second) {
  BlockBuilder b(4096);
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros need a function that returns
  // void.
  EXPECT_TRUE(b.add(bv(first), bv("v")));
  EXPECT_TRUE(b.add(bv(second), bv("w")));
  // Without compression the bytes can be indexed directly: raw[0] is the value "v", as the first
  // key is not written.
  auto raw = stored(std::move(b).build(), CompressionType::none);
  return raw[1];  // entry 1 starts right after entry 0's one-byte value
}

TEST(DorvKvBlock, PrefixLengths) {
  EXPECT_EQ(prefix_of_second("abc", "abd"), 2u);
  // The first key is wholly contained in the second, yet the prefix is 0, so the entry spells out
  // all of "abc".
  EXPECT_EQ(prefix_of_second("ab", "abc"), 0u);
  std::string long_first(301, 'x');
  std::string long_second(300, 'x');
  long_second += 'y';
  // The keys share 300 bytes, but the prefix length is a single byte and stops at 255; the other
  // 45 shared bytes go into the suffix.
  EXPECT_EQ(prefix_of_second(long_first, long_second), 255u);
}

TEST(DorvKvBlock, LargeBlocksAndSizeThresholds) {
  BlockBuilder large(4096);
  // One byte over the block size makes the value a large block of its own, which then takes no
  // second entry.
  EXPECT_TRUE(large.add(bv("k"), std::vector<std::uint8_t>(4097, 1)));
  EXPECT_FALSE(large.add(bv("l"), bv("x")));
  Block large_block = std::move(large).build();
  EXPECT_TRUE(large_block.is_large());
  EXPECT_EQ(large_block.last_key(), testing::sb("k"));

  BlockBuilder exact(4096);
  // A value of exactly 4096 bytes stays a normal block, although its estimate of 4096 + 2 + 6 =
  // 4104 is over the block size: the first entry is taken anyway.
  EXPECT_TRUE(exact.add(bv("k"), std::vector<std::uint8_t>(4096, 1)));
  EXPECT_FALSE(std::move(exact).build().is_large());

  // First entry: estimate 1 + 2 + 6 = 9 after a one-byte value. A second
  // entry with S = 1 and value v costs 1 + v + 3: taken at 4096, refused at 4097.
  BlockBuilder fits(4096);
  ASSERT_TRUE(fits.add(bv("a"), bv("1")));
  EXPECT_TRUE(fits.add(bv("b"), std::vector<std::uint8_t>(4096 - 9 - 4, 0)));
  BlockBuilder refuses(4096);
  ASSERT_TRUE(refuses.add(bv("a"), bv("1")));
  EXPECT_FALSE(refuses.add(bv("b"), std::vector<std::uint8_t>(4096 - 9 - 3, 0)));
  // By the estimate this pair would need only 9 + 0 + 1 + 3 = 13 bytes, so it is the empty key
  // that is refused, not the size.
  EXPECT_FALSE(refuses.add(bytes::ByteView{}, bv("x")));
}

TEST(DorvKvBlock, RawLayoutAndRoundTrip) {
  BlockBuilder b(4096);
  ASSERT_TRUE(b.add(bv("ab"), bv("1")));
  ASSERT_TRUE(b.add(bv("abc"), bv("2")));
  Block block = std::move(b).build();
  CompressionType used;
  auto bytes = stored(block, CompressionType::lz4, &used);
  // A frame is longer than these 15 bytes, so the block is stored raw.
  EXPECT_EQ(used, CompressionType::none);
  // In order: value "1"; then prefix length 0, suffix length 3 as a little-endian u16, "abc" and
  // value "2"; then the u16 offsets 0 and 1, the entry count 2 and a four-byte checksum. The first
  // key "ab" appears nowhere.
  EXPECT_EQ(bytes, hex("31 00 03 00 61 62 63 32 00 00 01 00 02 00 9d 0d 80 79"));

  auto decoded = Block::try_decode(bytes::BytesSlice::from_vector(bytes), false, testing::sb("ab"),
                                   CompressionType::none);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 2u);
  EXPECT_EQ(decoded->key_at(1), testing::sb("abc"));
  EXPECT_EQ(decoded->value_at(1), testing::sb("2"));
  EXPECT_EQ(decoded->last_key(), testing::sb("abc"));
  // A decoded block writes its stored bytes back unchanged.
  EXPECT_EQ(stored(*decoded, CompressionType::none), bytes);
}

TEST(DorvKvBlock, CompressibleBlocksUseLz4) {
  BlockBuilder b(4096);
  // By the estimate an entry costs at most 8 + 50 + 3 = 61 bytes, about 2440 for all 40, so none
  // is refused at 4096.
  for (int i = 0; i < 40; ++i) {
    std::string key = "key-" + std::to_string(1000 + i);
    ASSERT_TRUE(b.add(bv(key), std::vector<std::uint8_t>(50, 'z')));
  }
  Block block = std::move(b).build();
  CompressionType used;
  auto bytes = stored(block, CompressionType::lz4, &used);
  EXPECT_EQ(used, CompressionType::lz4);
  EXPECT_LT(bytes.size(), block.data_size());
  auto decoded = Block::try_decode(bytes::BytesSlice::from_vector(bytes), false,
                                   testing::sb("key-1000"), CompressionType::lz4);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 40u);
  EXPECT_EQ(decoded->last_key(), testing::sb("key-1039"));
  EXPECT_EQ(decoded->value_at(39),
            bytes::BytesSlice::from_vector(std::vector<std::uint8_t>(50, 'z')));

  auto large = Block::large(bytes::BytesSlice::from_vector(std::vector<std::uint8_t>(70000, 'q')),
                            testing::sb("big"));
  auto large_bytes = stored(large, CompressionType::lz4, &used);
  EXPECT_EQ(used, CompressionType::lz4);
  auto large_back = Block::try_decode(bytes::BytesSlice::from_vector(large_bytes), true,
                                      testing::sb("big"), CompressionType::lz4);
  ASSERT_TRUE(large_back.has_value());
  // 70000 does not fit in 16 bits; a length cut to a u16 would come back as 70000 - 65536 = 4464.
  EXPECT_EQ(large_back->value_at(0).size(), 70000u);
}

TEST(DorvKvBlock, DecodingRefusesDamagedBlocks) {
  // Raw normal blocks (without checksum; four placeholder bytes are added).
  struct Case {
    const char* name;
    std::string raw;
  };
  // Each row breaks one rule of the layout. For example, "31 05 00" claims 5 entries, which need
  // 10 bytes of offsets where only one byte is left, and "31 00 09 00 61 ..." announces a suffix
  // of 9 bytes with one byte remaining.
  const Case cases[] = {
      {"too short", ""},
      {"one byte", "00"},
      {"count zero", "31 00 00"},
      {"count beyond the bytes", "31 05 00"},
      {"first offset not zero", "31 01 00 01 00"},
      {"offsets decreasing", "31 00 01 00 63 32 00 00 01 00 00 00 03 00"},
      {"entry shorter than 3", "31 00 01 00 00 01 00 02 00"},
      {"prefix longer than first key", "31 05 01 00 61 32 00 00 01 00 02 00"},
      {"suffix past the entry", "31 00 09 00 61 00 00 01 00 02 00"},
      {"key not increasing", "31 00 01 00 61 32 00 00 01 00 02 00"},
      {"empty key", "31 00 00 00 32 00 00 01 00 02 00"},
  };
  for (const Case& c : cases) {
    auto bytes = hex(c.raw);
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    // The first key "b" matters to two rows: a prefix of 5 is longer than its one byte, and the
    // second key "a" sorts before it.
    auto decoded = Block::try_decode(bytes::BytesSlice::from_vector(bytes), false, testing::sb("b"),
                                     CompressionType::none);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded.error().message(), "Decode error: (Invalid bytes)") << c.name;
  }
  // These bytes are a well-formed block with one entry at offset 0, so the empty first key alone
  // causes the refusal.
  auto no_key = Block::try_decode(bytes::BytesSlice::from_vector(hex("31 00 00 01 00 00 00 00 00")),
                                  false, bytes::BytesSlice(), CompressionType::none);
  EXPECT_FALSE(no_key.has_value());
  auto bad_frame =
      Block::try_decode(bytes::BytesSlice::from_vector(hex("04 22 4d 18 00 00 00 00 00")), false,
                        testing::sb("a"), CompressionType::lz4);
  ASSERT_FALSE(bad_frame.has_value());
  // A frame that does not decompress reports its own error, distinct from the one for a malformed
  // block.
  EXPECT_NE(bad_frame.error().message(), "Decode error: (Invalid bytes)");
  auto bad_code = compression_type_from_u8(2);
  ASSERT_FALSE(bad_code.has_value());
  EXPECT_EQ(bad_code.error().message(), "Decode error: (Invalid compression type: 2)");
}

std::shared_ptr<const Block> block_of(const std::vector<std::string>& keys) {
  BlockBuilder b(4096);
  for (const auto& k : keys) {
    // The value repeats its key, "vd" for "d", so a value read later shows which entry it belongs
    // to.
    EXPECT_TRUE(b.add(bv(k), bv("v" + k)));
  }
  return std::make_shared<const Block>(std::move(b).build());
}

TEST(DorvKvBlock, CursorSeeksAndBothEnds) {
  auto block = block_of({"b", "d", "f", "h"});
  struct Seek {
    std::string key;
    std::optional<std::string> front;  // after new_seek_to_key
    std::optional<std::string> back;   // after new_back_to_key
  };
  // Forward seeks land on the first key not below the target, backward seeks on the last key not
  // above it. "c" lies between entries and gives "d" and "b"; "a" and "i" lie outside and leave
  // one direction empty.
  const Seek seeks[] = {
      {"a", "b", std::nullopt}, {"b", "b", "b"},          {"c", "d", "b"},
      {"h", "h", "h"},          {"i", std::nullopt, "h"},
  };
  for (const Seek& s : seeks) {
    auto front = BlockIter::new_seek_to_key(block, bv(s.key));
    EXPECT_EQ(front.has_next() ? std::optional(text(front.front_key())) : std::nullopt, s.front)
        << s.key;
    auto back = BlockIter::new_back_to_key(block, bv(s.key));
    EXPECT_EQ(back.has_next_back() ? std::optional(text(back.back_key())) : std::nullopt, s.back)
        << s.key;
  }

  BlockIter it(block);
  // The index is inclusive: entry 2, "f", is still yielded and only "h" is cut off.
  it.back_to_idx(2);
  std::vector<std::string> seen;
  while (auto e = it.next()) {
    seen.push_back(text(e->first));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "d", "f"}));

  BlockIter both(block);
  EXPECT_EQ(both.next()->first.as_str(), "b");
  EXPECT_EQ(both.next_back()->first.as_str(), "h");
  EXPECT_EQ(both.next_back()->first.as_str(), "f");
  // The ends have taken "b", "h" and "f", so "d" is left. Peeking does not consume it, and once
  // next() takes it both directions are empty.
  EXPECT_EQ(text(*both.peek_next_curr_value()), "vd");
  EXPECT_EQ(both.next()->first.as_str(), "d");
  EXPECT_FALSE(both.next().has_value());
  EXPECT_FALSE(both.next_back().has_value());

  auto one = block_of({"m"});
  EXPECT_FALSE(BlockIter::new_seek_to_key(one, bv("n")).has_next());
  EXPECT_FALSE(BlockIter::new_back_to_key(one, bv("l")).has_next_back());
  BlockIter finished(one);
  // Finishing discards the unread entry for both ends at once.
  finished.finish();
  EXPECT_FALSE(finished.has_next());
  EXPECT_FALSE(finished.has_next_back());
}

}  // namespace
}  // namespace dorv::kv_store
