// Change blocks: the bytes the encoder writes for each kind of op, the
// decoders at each depth, and the refusals of blocks that do not hold
// together.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "block_fixture.h"
#include "diagnostic_capture.h"
#include "dorv/columnar/columns.h"
#include "dorv/columnar/rows.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/oplog/block_encode.h"
#include "dorv/internal/oplog/encoded_ops.h"
#include "hex.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvError;
using common::DorvValue;
using dorv::testing::hex;
using testing::BlockParts;
using testing::Bytes;

// Every change built here has this peer as its author, so it takes index 0 in each block's peer
// table. Its eight bytes all differ, so a truncated or reordered read gives another id.
constexpr common::PeerID kPeer = 0x0102030405060708ULL;

// Walks the ops section with the lazy row iterator and collects copies, so a test can compare
// whole rows. An unreadable section fails the test and gives an empty list.
std::vector<columnar::EncodedOp> rows_of(const Bytes& ops) {
  auto columns = EncodedOpsIter::deserialize(ops);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
  // stand in a function that returns one.
  EXPECT_TRUE(columns.has_value());
  std::vector<columnar::EncodedOp> rows;
  if (!columns) {
    return rows;
  }
  IterableEncodedOp iter = std::move(*columns).into_iter();
  while (true) {
    auto row = iter.next();
    // An empty outer result is a decoding error and an empty inner one is the end of the rows.
    // Both stop the loop, so a damaged row shows up only as a list shorter than the caller wants.
    if (!row || !*row) {
      break;
    }
    rows.push_back(**row);
  }
  return rows;
}

// Reads only the block's header, where the peer table lies in index order: the position of a peer
// in the result is the index that rows and values use for it.
std::vector<common::PeerID> peers_of(const Bytes& bytes) {
  auto header = decode_header(bytes);
  EXPECT_TRUE(header.has_value());
  return header ? (*header)->peers : std::vector<common::PeerID>{};
}

// Builds a change by kPeer. The ops must already carry counters that run on from `counter`, since
// nothing here renumbers or checks them. Timestamp and commit message keep their defaults unless
// the caller sets them afterwards.
Change change_of(common::Counter counter, common::Lamport lamport, std::vector<Op> ops,
                 Frontiers deps = {}) {
  Change c;
  c.id = {kPeer, counter};
  c.lamport = lamport;
  c.deps = std::move(deps);
  for (auto& op : ops) {
    c.ops.push(std::move(op));
  }
  return c;
}

bool is_corrupt(const DorvError& e) {
  return e.is<DorvError::DecodeDataCorruptionError>();
}

TEST(DorvChangeBlock, TheAbcBlock) {
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const std::vector<Change> changes{change_of(0, 0, {testing::text_op(arena, text, 0, "abc", 0)})};
  const Bytes bytes = encode_block(changes, arena);
  ASSERT_GE(bytes.size(), 5u);
  // The five leading numbers: counter start 0, counter length 3, lamport start 0, lamport length
  // 3, and one change. Three atoms come from the three characters of "abc".
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), hex("00 03 00 03 01"));
  const BlockParts parts = BlockParts::split(bytes);
  // Two bytes follow the length: a string of length 1 and 0x74, "t". The op itself uses no key;
  // the entry is there for the root container's name.
  EXPECT_EQ(parts.framed(BlockParts::keys), hex("02 01 74"));
  EXPECT_EQ(parts.framed(BlockParts::positions), hex("00"));
  EXPECT_EQ(parts.framed(BlockParts::delete_id_starts), hex("00"));
  // Four bytes of content: the text's own length 3, then "abc". The kind of the value is not
  // repeated here, because the row holds it.
  EXPECT_EQ(parts.framed(BlockParts::values), hex("04 03 61 62 63"));
  EXPECT_EQ(parts.sections[BlockParts::cids], hex("01 04 01 02 00 00"));
  EXPECT_EQ(peers_of(bytes), std::vector<common::PeerID>{kPeer});
  const auto rows = rows_of(parts.sections[BlockParts::ops]);
  ASSERT_EQ(rows.size(), 1u);
  // A row is container index, a number whose meaning depends on the op (here the position), value
  // kind, and length in atoms.
  EXPECT_EQ(rows[0], (columnar::EncodedOp{0, 0, 5, 3}));

  // The stored lengths come back as ends: 0 + 3 for the counter and 0 + 3 for the lamport.
  EXPECT_EQ(decode_block_range(bytes), (BlockRange{0, 3, 0, 3}));
  // Decoding registers containers and texts in an arena of its own, so offsets need not match the
  // original's and the comparison has to look through both arenas.
  SharedArena fresh;
  Bytes trailing = bytes;
  trailing.insert(trailing.end(), {0xFF, 0xFF});  // bytes after the values are not read
  const auto decoded = decode_block(trailing, fresh);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
  testing::expect_same_changes(*decoded, fresh, changes, arena);
}

// Two LEB128 bytes hold 14 bits, so 16383 is the last length that fits in them. 1 << 14 is the
// first to need three bytes, 80 80 01, found right after the single byte of the counter start.
TEST(DorvChangeBlock, LongChangeCounterLength) {
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const std::vector<Change> changes{
      change_of(0, 0, {testing::text_op(arena, text, 0, std::string(1 << 14, 'x'), 0)})};
  const Bytes bytes = encode_block(changes, arena);
  EXPECT_EQ(Bytes(bytes.begin() + 1, bytes.begin() + 4), hex("80 80 01"));
}

// One block per case: the rows and sections each kind of op makes.
TEST(DorvChangeBlock, RowsAndTablesByOpKind) {
  // The ops point into the arena for their containers and texts, so the two are kept together and
  // each case gets a new pair.
  struct Built {
    SharedArena arena;
    std::vector<Change> changes;
  };
  const auto fractional = [](std::uint8_t b) {
    return fractional_index::FractionalIndex::from_bytes({b});
  };
  // The builder takes the arena as an argument because containers have to be registered in the
  // same arena that the block is later encoded from.
  const struct Case {
    const char* name;
    std::function<std::vector<Op>(SharedArena&)> ops;
    // For map ops the second number is an index into the key table, for list ops a position.
    std::vector<columnar::EncodedOp> rows;
    const char* values;         // the values section's content
    const char* keys;           // the keys section's content
    const char* positions;      // the positions section's framed form, or nullptr
    std::size_t delete_starts;  // rows of the delete-start table
    std::vector<common::PeerID> peers;
  } cases[] = {
      {"map deletion",
       [](SharedArena& a) {
         const auto m = a.register_container(ContainerID::new_root("m", ContainerType::map()));
         // A set without a value is a deletion: kind 8 and no bytes in the values section. The key
         // "k" is entered before the root's name "m", so keys used by ops get the lower indices.
         return std::vector<Op>{Op(0, m, MapSet{"k", std::nullopt})};
       },
       {{0, 0, 8, 1}},
       "",
       "01 6B 01 6D",
       "00",
       0,
       {kPeer}},
      {"list deletion",
       [](SharedArena& a) {
         const auto l = a.register_container(ContainerID::new_root("l", ContainerType::list()));
         // The row holds position 3 and the magnitude 2 of the length -2. The values section is
         // empty, so the sign and the deleted id travel in the delete-start table, and peer 5 of
         // that id joins the peer table.
         return std::vector<Op>{Op(0, l, InnerListOp(DeleteSpanWithId{{5, 2}, DeleteSpan{3, -2}}))};
       },
       {{0, 3, 9, 2}},
       "",
       "01 6C",
       "00",
       1,
       {kPeer, 5}},
      {"style start and end",
       [](SharedArena& a) {
         const auto t = a.register_container(ContainerID::new_root("t", ContainerType::text()));
         // The row keeps the start, 2. The values hold the flags 4, the width 7 - 2 = 5, the index
         // 0 of key "b", then the value. The end mark is a row of kind 0 that adds no bytes.
         return std::vector<Op>{
             Op(0, t, InnerListOp(list_op::StyleStart{2, 7, "b", DorvValue(true), {4}})),
             Op(1, t, InnerListOp(list_op::StyleEnd{}))};
       },
       {{0, 2, 12, 1}, {0, 0, 0, 1}},
       "04 05 00 01",
       "01 62 01 74",
       "00",
       0,
       {kPeer}},
      {"tree deletion without positions",
       [](SharedArena& a) {
         const auto tr = a.register_container(ContainerID::new_root("tr", ContainerType::tree()));
         // Deletions share kind 16 with moves. The values give peer index 1 and counter 9 for the
         // node, and close with peer index 2 and FF FF FF FF 07, which is 2^31 - 1. That is why
         // the all-ones peer is in the table though the op does not name it. The position index is
         // 0 with no positions stored, so it must not be looked up here.
         return std::vector<Op>{
             Op(0, tr, std::make_shared<const TreeOp>(TreeOp{TreeOp::Delete{{3, 9}}}))};
       },
       {{0, 0, 16, 1}},
       "01 09 00 00 02 FF FF FF FF 07",
       "02 74 72",
       "00",
       0,
       {kPeer, 3, 0xFFFF'FFFF'FFFF'FFFFULL}},
      {"one key for two sets and a root of that name",
       [](SharedArena& a) {
         const auto m = a.register_container(ContainerID::new_root("k", ContainerType::map()));
         // Keys are stored once: both rows and the root's name share index 0. Each value carries
         // its own kind byte 3 ahead of the number, as the row's kind 11 does not tell integers
         // from other values.
         return std::vector<Op>{Op(0, m, MapSet{"k", DorvValue(1)}),
                                Op(1, m, MapSet{"k", DorvValue(2)})};
       },
       {{0, 0, 11, 1}, {0, 0, 11, 1}},
       "03 01 03 02",
       "01 6B",
       "00",
       0,
       {kPeer}},
      {"tree moves to 81, 80, 81",
       [&](SharedArena& a) {
         const auto tr = a.register_container(ContainerID::new_root("tr", ContainerType::tree()));
         std::vector<Op> ops;
         // The order is neither sorted nor free of repeats, on purpose. The positions table holds
         // 80 and 81 once each in sorted order, so the third byte of each four-byte move, its
         // position index, reads 1, 0, 1.
         const std::uint8_t to[] = {0x81, 0x80, 0x81};
         for (int i = 0; i < 3; ++i) {
           ops.emplace_back(i, tr,
                            std::make_shared<const TreeOp>(
                                TreeOp{TreeOp::Move{{7, 1}, std::nullopt, fractional(to[i])}}));
         }
         return ops;
       },
       {{0, 0, 16, 1}, {0, 0, 16, 1}, {0, 0, 16, 1}},
       "01 01 01 01 01 01 00 01 01 01 01 01",
       "02 74 72",
       "0B 01 02 02 04 00 05 02 01 80 01 81",
       0,
       {kPeer, 7}},
      {"unknown container with unknown kind 20",
       [](SharedArena& a) {
         const auto u =
             a.register_container(ContainerID::new_root("u", *ContainerType::unknown(9)));
         // The kind is written with its high bit set: 0x80 + 20 = 0x94. The -4 goes into the row
         // unchanged, which needs a signed column, and the payload keeps its length in front so
         // that it can be carried without being understood.
         return std::vector<Op>{
             Op(0, u,
                FutureContent{-4, OwnedValue{owned_value::UnknownKind{
                                      20, bytes::BytesSlice::from_bytes(hex("AA BB"))}}})};
       },
       {{0, -4, 0x94, 1}},
       "02 AA BB",
       "01 75",
       "00",
       0,
       {kPeer}},
      {"reversed insert slice",
       [](SharedArena& a) {
         const auto l = a.register_container(ContainerID::new_root("l", ContainerType::list()));
         // A range whose end lies before its start counts as empty. The length must come out as 0
         // and not as 1 - 3 wrapped around in unsigned arithmetic. The values hold the list kind 7
         // and a count of 0.
         return std::vector<Op>{Op(0, l, InnerListOp(list_op::Insert{SliceRange{3, 1}, 0}))};
       },
       {{0, 0, 11, 0}},
       "07 00",
       "01 6C",
       "00",
       0,
       {kPeer}},
  };
  for (const auto& c : cases) {
    Built b;
    b.changes.push_back(change_of(0, 0, c.ops(b.arena)));
    const Bytes bytes = encode_block(b.changes, b.arena);
    const BlockParts parts = BlockParts::split(bytes);
    EXPECT_EQ(rows_of(parts.sections[BlockParts::ops]), c.rows) << c.name;
    EXPECT_EQ(parts.sections[BlockParts::values], hex(c.values)) << c.name;
    EXPECT_EQ(parts.sections[BlockParts::keys], hex(c.keys)) << c.name;
    EXPECT_EQ(parts.framed(BlockParts::positions), hex(c.positions)) << c.name;
    // An empty section stands for a table without rows, so it is not handed to the column reader.
    const auto starts = parts.sections[BlockParts::delete_id_starts].empty()
                            ? std::vector<columnar::EncodedDeleteStartId>{}
                            : *columnar::from_bytes<columnar::EncodedDeleteStartId>(
                                  parts.sections[BlockParts::delete_id_starts]);
    EXPECT_EQ(starts.size(), c.delete_starts) << c.name;
    EXPECT_EQ(peers_of(bytes), c.peers) << c.name;
    // Each reads back to what was written, and writes the same bytes again.
    SharedArena fresh;
    const auto decoded = decode_block(bytes, fresh);
    // Stops the whole test at the first block that does not decode, as the lines below read the
    // decoded changes.
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().message();
    testing::expect_same_changes(*decoded, fresh, b.changes, b.arena);
    // Holds only if the order of the tables follows from the ops alone, because the second arena
    // was filled by the decoder and not by the case's builder.
    EXPECT_EQ(encode_block(*decoded, fresh), bytes) << c.name;
  }
}

// Rows do not say which change they belong to; the decoder deals them out by the changes' lengths.
// Here counters 0 and 1 fill the first change and the three atoms from counter 2 fill the second.
TEST(DorvChangeBlock, OpsFillTheirChangesInOrder) {
  SharedArena arena;
  const auto m = arena.register_container(ContainerID::new_root("m", ContainerType::map()));
  const auto t = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const std::vector<Change> changes{
      change_of(0, 0, {Op(0, m, MapSet{"a", DorvValue(1)}), Op(1, m, MapSet{"b", DorvValue(2)})}),
      change_of(2, 2, {testing::text_op(arena, t, 2, "xyz", 0)}, Frontiers(common::ID{kPeer, 1}))};
  const Bytes bytes = encode_block(changes, arena);
  // Three rows for five atoms: a text insert is one row whatever its length.
  EXPECT_EQ(rows_of(BlockParts::split(bytes).sections[BlockParts::ops]).size(), 3u);
  SharedArena fresh;
  const auto decoded = decode_block(bytes, fresh);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), 2u);
  EXPECT_EQ((*decoded)[0].ops.size(), 2u);
  EXPECT_EQ((*decoded)[1].ops.size(), 1u);
  testing::expect_same_changes(*decoded, fresh, changes, arena);
}

// Timestamps are any 64-bit values (a commit option, a peer's block), so a
// block holds them however far apart they lie, and reads them back.
TEST(DorvChangeBlock, TimestampsOfAnyDistance) {
  constexpr std::int64_t kMax = INT64_MAX;
  constexpr std::int64_t kMin = INT64_MIN;
  // The first pair is 2^64 - 1 apart, more than a signed 64-bit difference holds. In the third
  // case the differences are 3 * 2^61 and its negative, so the second difference is -3 * 2^62,
  // below -2^63. The last case has ordinary steps of 5 and 0.
  const std::vector<std::vector<std::int64_t>> cases = {
      {kMin, kMax},
      {kMax, kMin, kMax},
      {0, 6917529027641081856, 0},  // the second difference overflows
      {-1, kMax, kMax, kMin},
      {1'700'000'000, 1'700'000'005, 1'700'000'005},
  };
  for (const auto& timestamps : cases) {
    const std::string name = ::testing::PrintToString(timestamps);
    SharedArena arena;
    const auto m = arena.register_container(ContainerID::new_root("m", ContainerType::map()));
    std::vector<Change> changes;
    for (std::size_t i = 0; i < timestamps.size(); ++i) {
      const auto counter = static_cast<common::Counter>(i);
      // Each change holds one atom and depends on the one before it, so counter and lamport both
      // equal the index and only the timestamps vary in an unusual way.
      Frontiers deps = i == 0 ? Frontiers() : Frontiers(common::ID{kPeer, counter - 1});
      changes.push_back(change_of(counter, static_cast<common::Lamport>(i),
                                  {Op(counter, m, MapSet{"k", DorvValue(std::int64_t(i))})},
                                  std::move(deps)));
      changes.back().timestamp = timestamps[i];
    }
    const Bytes bytes = encode_block(changes, arena);
    SharedArena fresh;
    const auto decoded = decode_block(bytes, fresh);
    ASSERT_TRUE(decoded.has_value()) << name << ": " << decoded.error().message();
    testing::expect_same_changes(*decoded, fresh, changes, arena);
    EXPECT_EQ(encode_block(*decoded, fresh), bytes) << name;
  }
}

TEST(DorvChangeBlock, KeysSection) {
  // Strings follow one another, each behind its length, with no count in front. A length of 0 is a
  // valid empty key, while an empty section is an empty table.
  const auto keys = decode_keys(hex("01 61 00"));
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(*keys, (std::vector<common::InternalString>{"a", ""}));
  EXPECT_TRUE(decode_keys({})->empty());
  // A length of 2 with one byte left, a length whose last byte still announces another, and a byte
  // that is not UTF-8.
  for (const char* bad : {"02 61", "80", "01 FF"}) {
    const auto refused = decode_keys(hex(bad));
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_TRUE(is_corrupt(refused.error())) << bad;
  }
}

// The abc block with one part replaced, and the error each must give.
TEST(DorvChangeBlock, BlocksThatDoNotHoldTogether) {
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const Bytes abc = encode_block(
      std::vector<Change>{change_of(0, 0, {testing::text_op(arena, text, 0, "abc", 0)})}, arena);
  const BlockParts base = BlockParts::split(abc);
  // Replaces the rows but leaves the leading numbers at three atoms and, unless given, the values
  // at "abc". Rows of 3 and 1 therefore run past the end, a lone row of 2 stops short of it, and
  // rows of 2 and 1 disagree with the first text, which has three characters.
  const auto with_rows = [&](std::vector<columnar::EncodedOp> rows, const char* values = nullptr) {
    BlockParts p = base;
    p.sections[BlockParts::ops] = columnar::to_vec(rows);
    if (values != nullptr) {
      p.sections[BlockParts::values] = hex(values);
    }
    return p.bytes();
  };
  // Edits a copy, so no case sees another's change. Section lengths are written anew when the
  // parts are joined, which leaves the fault inside the section and not in its framing.
  const auto with = [&](auto edit) {
    BlockParts p = base;
    edit(p);
    return p.bytes();
  };
  const auto column = [](auto values) {
    columnar::ColumnarEncoder out;
    values.serialize(out);
    return std::move(out).into_bytes();
  };
  // Five columns: the four of the rows and one more, which is not read.
  Bytes five_columns = hex("01 05");
  for (const Bytes& c : {column(columnar::DeltaRleColumn<std::uint32_t>{{0}}),
                         column(columnar::DeltaRleColumn<std::int32_t>{{0}}),
                         column(columnar::RleColumn<std::uint8_t>{{5}}),
                         column(columnar::RleColumn<std::uint32_t>{{3}}), hex("02 FF FF")}) {
    five_columns.insert(five_columns.end(), c.begin(), c.end());
  }
  // The fifth byte of 16 puts a bit at 2^32, so the full decoder refuses it as too large for a
  // 32-bit number, although reading only the range accepts numbers of that size.
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;  // nullptr: decodes; "corrupt": DecodeDataCorruptionError; else the text
  } cases[] = {
      {"five op columns", with([&](BlockParts& p) { p.sections[BlockParts::ops] = five_columns; }),
       nullptr},
      {"three op columns", with([&](BlockParts& p) {
         Bytes three = hex("01 03");
         // Skips the two bytes of the head just replaced and cuts six from the end, the last three
         // being the extra column 02 FF FF, so that the length column is gone too.
         three.insert(three.end(), five_columns.begin() + 2, five_columns.end() - 6);
         p.sections[BlockParts::ops] = three;
       }),
       "any"},
      {"container index at the table's length", with_rows({{1, 0, 5, 3}}), "corrupt"},
      {"a row past the last change", with_rows({{0, 0, 5, 3}, {0, 3, 5, 1}}, "03 61 62 63 01 64"),
       "corrupt"},
      {"rows short of the block's end", with_rows({{0, 0, 5, 2}}, "02 61 62"), "corrupt"},
      {"row length not the text's", with_rows({{0, 0, 5, 2}, {0, 2, 5, 1}}), "corrupt"},
      {"an unused delete-start row", with([](BlockParts& p) {
         // The only row is a text insert, so nothing takes this entry. Entries left over after the
         // last row are refused, not ignored.
         p.sections[BlockParts::delete_id_starts] =
             columnar::to_vec(std::vector<columnar::EncodedDeleteStartId>{{0, 0, 1}});
       }),
       "corrupt"},
      {"a deletion of 2^31 atoms", with([](BlockParts& p) {
         p.sections[BlockParts::ops] =
             columnar::to_vec(std::vector<columnar::EncodedOp>{{0, 0, 9, 3}});
         // A deletion takes nothing from the values, so "abc" has to go or it would be left
         // unread.
         p.sections[BlockParts::values] = {};
         // One more than the largest signed 32-bit length, 2^31 - 1, though the column itself can
         // hold it.
         p.sections[BlockParts::delete_id_starts] = columnar::to_vec(
             std::vector<columnar::EncodedDeleteStartId>{{0, 0, std::int64_t{1} << 31}});
       }),
       "corrupt"},
      {"values cut short", with_rows({{0, 0, 5, 3}}, "03 61 62"), "corrupt"},
      {"no bytes", {}, "Decode error: (Decode block error unexpected end of input)"},
      {"a section longer than the input", hex("00 03 00 03 01 09 00"),
       "Decode error: (Decode block error unexpected end of input)"},
      {"a fifth byte of 16", hex("80 80 80 80 10"),
       "Decode error: (Decode block error malformed variable-length integer)"},
      {"no changes", with([](BlockParts& p) { p.numbers[4] = 0; }),
       "Decode error: (Decode block error: empty change block)"},
      {"a bad commit message",
       with([](BlockParts& p) { p.sections[BlockParts::change_meta] = {}; }), "corrupt"},
  };
  for (const auto& c : cases) {
    SharedArena fresh;
    const auto decoded = decode_block(c.bytes, fresh);
    if (c.error == nullptr) {
      EXPECT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().message();
      continue;
    }
    // Has to be fatal: the checks below read the error, which exists only when decoding failed.
    ASSERT_FALSE(decoded.has_value()) << c.name;
    // Asks only for a refusal and leaves the kind of error open.
    if (std::string_view(c.error) == "any") {
      continue;
    }
    if (std::string_view(c.error) == "corrupt") {
      EXPECT_TRUE(is_corrupt(decoded.error())) << c.name << ": " << decoded.error().message();
    } else {
      EXPECT_EQ(decoded.error().message(), c.error) << c.name;
    }
  }
}

// The message names which of the four numbers could not be read. In the last case nine bytes
// supply 63 bits, so the tenth may add only one more; a 2 there goes past 64 bits.
TEST(DorvChangeBlock, RangeRefusals) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", "Failed to read counter start: unexpected end of input"},
      {"00", "Failed to read counter length: unexpected end of input"},
      {"00 00 80", "Failed to read lamport start: unexpected end of input"},
      {"00 00 00 FF FF FF FF FF FF FF FF FF 02",
       "Failed to read lamport length: malformed "
       "variable-length integer"},
  };
  for (const auto& c : cases) {
    const auto range = decode_block_range(hex(c.bytes));
    ASSERT_FALSE(range.has_value()) << c.bytes;
    EXPECT_EQ(range.error().message(), std::string("Decode error: (") + c.text + ")");
  }
  // The ends wrap at 32 bits; numbers are read to 64 bits and cut.
  EXPECT_EQ(decode_block_range(hex("FF FF FF FF 0F 02 81 80 80 80 10 00")),
            (BlockRange{0xFFFF'FFFF, 1, 1, 1}));
}

// A header whose tables were filled once is used as it is: the block's key and
// container sections are not read again, and racing readers share one fill.
TEST(DorvChangeBlock, TablesAreFilledOnce) {
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const Bytes abc = encode_block(
      std::vector<Change>{change_of(0, 0, {testing::text_op(arena, text, 0, "abc", 0)})}, arena);
  auto header = decode_header(abc);
  ASSERT_TRUE(header.has_value());
  std::vector<std::thread> readers;
  // Sized before the threads start, so each writes its own element and no lock is needed.
  std::vector<const void*> seen(8);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop moves on while the thread runs.
    readers.emplace_back([&, i] {
      auto filled = decode_cids(abc, *header);
      seen[i] = filled ? (*filled)->cids.get() : nullptr;
    });
  }
  // All readers are joined before their results are looked at; the join makes their writes visible
  // here.
  for (auto& r : readers) {
    r.join();
  }
  // Without this, eight failed fills would compare equal as null pointers.
  ASSERT_NE(seen[0], nullptr);
  for (const void* p : seen) {
    EXPECT_EQ(p, seen[0]);
  }
  EXPECT_EQ(*(*header)->cids.get(),
            std::vector<ContainerID>{ContainerID::new_root("t", ContainerType::text())});

  BlockParts broken = BlockParts::split(abc);
  // A key of nine bytes with none following. Decoding with the filled header still succeeds, which
  // shows that filling the containers had filled the keys as well.
  broken.sections[BlockParts::keys] = hex("09");
  broken.sections[BlockParts::cids] = hex("FF");
  SharedArena fresh;
  EXPECT_TRUE(decode_block(broken.bytes(), fresh, *header).has_value());
  // A new header starts with unfilled tables, so this time the damaged sections are read and the
  // fill is refused.
  auto unfilled = decode_header(broken.bytes());
  ASSERT_TRUE(unfilled.has_value());
  const auto refused = decode_cids(broken.bytes(), *unfilled);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ((*unfilled)->keys.get(), nullptr) << "a failed fill leaves the table unfilled";
}

TEST(DorvChangeBlock, DiagnosingLines) {
  // Has to exist before the block is encoded, since the note is emitted during encoding.
  dorv::testing::DiagnosticCapture info(dorv::testing::DiagnosticCapture::Notes::info);
  SharedArena arena;
  const auto text = arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  (void)encode_block(
      std::vector<Change>{change_of(0, 0, {testing::text_op(arena, text, 0, "abc", 0)})}, arena);
  const auto notes = info.take();
  ASSERT_EQ(notes.size(), 1u);
  // Only the start is compared, so the header's size is left open.
  EXPECT_TRUE(notes[0].starts_with("Diagnosing EncodedBlock:\n  header "));
  // Sizes count a section's content without its length prefix: 4 for the text's length byte and
  // "abc", and 2 for the key "t", which takes three bytes when framed.
  EXPECT_NE(notes[0].find("\n  values: 4 bytes"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("\n  keys: 2 bytes\n  positions: 0 bytes\n"), std::string::npos);
}

}  // namespace
}  // namespace dorv::internal
