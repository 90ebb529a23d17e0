// The readers the snapshot decoders share, and the emptiness test of stored
// values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/internal/state/decode_readers.h"

namespace dorv::internal::state {
namespace {

using testing::hex;

// Feeds hand-made bytes and number pairs to the shared readers and compares the value read, the
// bytes left over, or the exact text of the refusal. The byte readers take their view by reference
// and move it past what they read, so the size afterwards shows how much was consumed. Refusals go
// through decode_text, which turns an error of another kind into a marked message, so a wrong kind
// fails the comparison and shows itself. The last test covers the emptiness rule, which depends on
// the container's type as well as its value.
std::string decode_text(const common::DorvError& e) {
  const auto* d = e.get<common::DorvError::DecodeError>();
  return d ? d->text : "not a DecodeError: " + e.message();
}

TEST(DorvStateReaders, PeerTable) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<common::PeerID> peers;  // when it reads
    std::string error;                  // otherwise
    std::size_t rest = 0;               // bytes left after a read
  };
  // The count 2, then two little-endian 64-bit peers: byte 0 of the sixteen is 1 and byte 8 is 2,
  // which gives peers 1 and 2.
  std::vector<std::uint8_t> two = hex("02");
  for (int i = 0; i < 16; ++i)
    two.push_back(static_cast<std::uint8_t>(i == 0 ? 1 : (i == 8 ? 2 : 0)));
  std::vector<std::uint8_t> two_and_more = two;
  two_and_more.push_back(0xAA);
  std::vector<std::uint8_t> short_two(two.begin(), two.end() - 1);
  // Ten bytes with the continuation bit set and an eleventh to end them, one more byte than a
  // 64-bit LEB128 number can take.
  std::vector<std::uint8_t> ten_ff(10, 0xFF);
  ten_ff.push_back(0x02);
  // Each peer takes 8 bytes, so 2^61 peers need 2^64 bytes and overflow the length. One peer fewer
  // needs 2^64 - 8, which fits, and is refused as truncated instead.
  const std::vector<Case> cases = {
      {"empty table", hex("00"), {}, "", 0},
      {"two peers", two, {1, 2}, "", 0},
      {"two peers and more bytes", two_and_more, {1, 2}, "", 1},
      {"two peers with 15 bytes", short_two, {}, "ctx: truncated peer table"},
      {"no bytes", {}, {}, "ctx: invalid peer table length"},
      {"a count that ends inside", hex("80"), {}, "ctx: invalid peer table length"},
      {"a count beyond 64 bits", ten_ff, {}, "ctx: invalid peer table length"},
      {"a tenth byte of 2",
       hex("FF FF FF FF FF FF FF FF FF 02"),
       {},
       "ctx: invalid peer table length"},
      {"2^61 peers", hex("80 80 80 80 80 80 80 80 20"), {}, "ctx: peer table byte length overflow"},
      {"2^61 - 1 peers", hex("FF FF FF FF FF FF FF FF 1F"), {}, "ctx: truncated peer table"},
  };
  for (const Case& c : cases) {
    bytes::ByteView in(c.bytes);
    const auto peers = decode_peer_table(in, "ctx");
    // An empty error text marks a row that must read; `rest` is compared for such rows alone.
    if (c.error.empty()) {
      ASSERT_TRUE(peers) << c.name << ": " << peers.error().message();
      EXPECT_EQ(*peers, c.peers) << c.name;
      EXPECT_EQ(in.size(), c.rest) << c.name;
    } else {
      ASSERT_FALSE(peers) << c.name;
      EXPECT_EQ(decode_text(peers.error()), c.error) << c.name;
    }
  }
}

TEST(DorvStateReaders, LebInteger) {
  // 0x65 + (0x0E << 7) + (0x26 << 14) = 101 + 1792 + 622592 = 624485. The 07 belongs to whatever
  // follows and must stay in the view.
  const std::vector<std::uint8_t> ok = hex("E5 8E 26 07");
  bytes::ByteView in(ok);
  EXPECT_EQ(read_state_leb_u64(in, "ctx"), 624485u);
  EXPECT_EQ(in.size(), 1u);
  // No bytes, a number cut off after its first byte and one beyond 64 bits share one error text.
  for (const auto& bad : {hex(""), hex("80"), hex("FF FF FF FF FF FF FF FF FF 02")}) {
    bytes::ByteView b(bad);
    const auto v = read_state_leb_u64(b, "ctx");
    ASSERT_FALSE(v);
    EXPECT_EQ(decode_text(v.error()), "ctx: invalid integer");
  }
}

TEST(DorvStateReaders, LamportFromDelta) {
  struct Case {
    std::int32_t counter;
    std::int32_t delta;
    std::int64_t lamport;  // -1: refused
    const char* error;
  };
  // The lamport is counter + delta and must lie in 0 to 2147483647. In the row {-1, 2147483647}
  // the sum 2147483646 would fit, yet the negative counter is refused.
  const std::vector<Case> cases = {
      {0, 0, 0, ""},
      {10, 7, 17, ""},
      {5, -5, 0, ""},
      {2147483646, 1, 2147483647, ""},
      {2147483647, 1, -1, "ctx: lamport overflow"},
      {5, -6, -1, "ctx: negative lamport"},
      {-1, 0, -1, "ctx: negative counter"},
      {-1, 2147483647, -1, "ctx: negative counter"},
      {0, -2147483647 - 1, -1, "ctx: negative lamport"},
  };
  for (const Case& c : cases) {
    const auto v = decode_lamport_from_delta(c.counter, c.delta, "ctx");
    if (c.lamport >= 0) {
      ASSERT_TRUE(v) << c.counter << " " << c.delta;
      EXPECT_EQ(*v, static_cast<common::Lamport>(c.lamport));
    } else {
      ASSERT_FALSE(v) << c.counter << " " << c.delta;
      EXPECT_EQ(decode_text(v.error()), c.error);
    }
  }
}

TEST(DorvStateReaders, VisibleValueIsEmpty) {
  using common::ContainerType;
  using common::DorvValue;
  const auto unknown = *ContainerType::unknown(9);
  struct Case {
    ContainerType type;
    DorvValue value;
    bool empty;
  };
  // The same value can count differently by type: an empty string is empty for a map or a text but
  // not for a tree, and an empty list is empty for a tree but not for a text. Null and false are
  // values, not emptiness.
  const std::vector<Case> cases = {
      {ContainerType::map(), DorvValue(""), true},
      {ContainerType::map(), DorvValue(common::DorvMap{}), true},
      {ContainerType::list(), DorvValue(std::vector<std::uint8_t>{}), true},
      {ContainerType::movable_list(), DorvValue(std::vector<DorvValue>{}), true},
      {ContainerType::list(), DorvValue(std::vector<DorvValue>{DorvValue(1)}), false},
      {ContainerType::map(), DorvValue(), false},
      {ContainerType::map(), DorvValue(false), false},
      {ContainerType::text(), DorvValue(""), true},
      {ContainerType::text(), DorvValue("a"), false},
      {ContainerType::text(), DorvValue(std::vector<DorvValue>{}), false},
      {ContainerType::tree(), DorvValue(std::vector<DorvValue>{}), true},
      {ContainerType::tree(), DorvValue(""), false},
      {unknown, DorvValue(""), false},
      {ContainerType::list(), DorvValue(common::ContainerID::new_root("x", ContainerType::list())),
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(visible_container_value_is_empty(c.type, c.value), c.empty)
        << common::to_string(c.type) << " " << common::to_debug_string(c.value);
}

}  // namespace
}  // namespace dorv::internal::state
