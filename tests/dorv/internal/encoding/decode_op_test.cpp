// Op decoding: each pairing of container type and value kind, the refusals of
// every other pairing and of indexes outside their tables, and what enters
// the arena.
#include "dorv/internal/encoding/decode_op.h"

#include "dorv/columnar/serializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvError;
using common::DorvValue;

// Together with kOpCounter this is the id of the op being decoded. A tree op whose subject has
// this same id is a create.
constexpr common::PeerID kOpPeer = 7;
constexpr common::Counter kOpCounter = 40;

// Values carry indexes into these tables, not the peers themselves: 0 is the op's own peer, 1 is
// peer 3, and 2 is the peer of the deleted root. Index 3 here, and index 2 in the keys and the
// positions, are the first ones outside; the refusal cases count on these sizes.
const std::vector<common::PeerID> kPeers{kOpPeer, 3, kDeletedTreeRoot.peer};
const std::vector<common::InternalString> kKeys{"color", "size"};
const std::vector<std::vector<std::uint8_t>> kPositions{{0x80}, {0x80, 0x40}};

ContainerID root(ContainerType type) {
  return ContainerID::new_root("c", type);
}

// What one call leaves behind. The content starts as an error, so it can't pass for a result
// before decode_op has assigned it.
struct Decoded {
  SharedArena arena;
  // One row for a deletion to take: peer index 1, counter 9, length -2. It turns up in the
  // expected deletions as id {3, 9} with length -2.
  std::vector<std::uint8_t> starts =
      columnar::to_vec(std::vector<columnar::EncodedDeleteStartId>{{1, 9, -2}});
  std::expected<InnerContent, DorvError> content = std::unexpected(DorvError::Unknown{""});
  bool starts_used = false;
};

// Gives each case its own arena and its own single delete-start row, so neither arena contents nor
// used rows carry over from one case to the next.
std::unique_ptr<Decoded> decode(const ContainerID& id, Value value, std::int32_t prop) {
  auto d = std::make_unique<Decoded>();
  auto starts = DeleteStarts::open(d->starts);
  const ValueDecodeArena arenas(kPeers, kKeys);
  d->content = decode_op(id, std::move(value), *starts, d->arena, arenas, kPositions, prop, kOpPeer,
                         kOpCounter);
  // Noted here because the reader of the rows is local and ends with this function.
  d->starts_used = starts->all_used();
  return d;
}

// The peer arguments and the position are indexes into the tables above, while the counters are
// used as they are: subject (1, 2) becomes id {3, 2}. The parent defaults serve the calls that set
// parent_null.
owned_value::TreeMoveWithIds tree_move(std::uint64_t subject_peer, common::Counter subject,
                                       std::uint64_t position, bool parent_null,
                                       std::uint64_t parent_peer = 0,
                                       common::Counter parent_counter = 0) {
  return {subject_peer, subject, position, parent_null, parent_peer, parent_counter};
}

TEST(DorvDecodeOp, PairingsThatDecode) {
  // Three kinds of tree op come from one value type. Subject (0, 40) equals the op's id and gives
  // a Create; another subject gives a Move; parent index 2 with counter 2147483647 gives a Delete,
  // whose position index 99 is past the table and still does no harm.
  const auto tree = [](TreeOp op) { return InnerContent(std::make_shared<const TreeOp>(op)); };
  const auto position = [](std::vector<std::uint8_t> b) {
    return fractional_index::FractionalIndex::from_bytes(std::move(b));
  };
  const struct {
    const char* name;
    ContainerType type;
    Value value;
    // Its meaning depends on the container: a position for text and lists, the target of a move, a
    // key index for a map. A mark start at 10 with length 5 ends at 15; at -1 with length 2 it
    // starts at 0xFFFFFFFF and wraps to end at 1.
    std::int32_t prop;
    InnerContent content;
  } cases[] = {
      {"text null: style end",
       ContainerType::text(),
       {owned_value::Null{}},
       3,
       InnerListOp(list_op::StyleEnd{})},
      {"text mark start: 10 to 15",
       ContainerType::text(),
       {owned_value::MarkStart{"bold", DorvValue(true), 5, 2}},
       10,
       InnerListOp(list_op::StyleStart{10, 15, "bold", DorvValue(true), {2}})},
      {"text mark start wraps",
       ContainerType::text(),
       {owned_value::MarkStart{"b", DorvValue(), 2, 0}},
       -1,
       InnerListOp(list_op::StyleStart{0xFFFF'FFFF, 1, "b", DorvValue(), {0}})},
      {"text delete",
       ContainerType::text(),
       {owned_value::DeleteRange{}},
       4,
       InnerListOp(DeleteSpanWithId{{3, 9}, DeleteSpan{4, -2}})},
      {"list delete",
       ContainerType::list(),
       {owned_value::DeleteRange{}},
       -1,
       InnerListOp(DeleteSpanWithId{{3, 9}, DeleteSpan{-1, -2}})},
      {"map delete",
       ContainerType::map(),
       {owned_value::DeleteOne{}},
       1,
       MapSet{"size", std::nullopt}},
      {"map set",
       ContainerType::map(),
       {owned_value::NestedValue{DorvValue(2.5)}},
       0,
       MapSet{"color", DorvValue(2.5)}},
      {"movable list move",
       ContainerType::movable_list(),
       {owned_value::MoveElem{4, 1, 12}},
       6,
       InnerListOp(list_op::Move{4, {3, 12}, 6})},
      {"movable list set",
       ContainerType::movable_list(),
       {owned_value::SetElem{0, 5, DorvValue("v")}},
       0,
       InnerListOp(list_op::Set{{kOpPeer, 5}, DorvValue("v")})},
      {"tree create: the subject is the op",
       ContainerType::tree(),
       {tree_move(0, kOpCounter, 1, true)},
       0,
       tree(TreeOp{TreeOp::Create{{kOpPeer, kOpCounter}, std::nullopt, position({0x80, 0x40})}})},
      {"tree move under a parent",
       ContainerType::tree(),
       {tree_move(1, 2, 0, false, 0, 8)},
       0,
       tree(TreeOp{TreeOp::Move{{3, 2}, common::TreeID{kOpPeer, 8}, position({0x80})}})},
      {"tree delete needs no position",
       ContainerType::tree(),
       {tree_move(1, 2, 99, false, 2, 2147483647)},
       0,
       tree(TreeOp{TreeOp::Delete{{3, 2}}})},
      {"unknown type keeps prop and value",
       *ContainerType::unknown(7),
       {owned_value::I64{-9}},
       -5,
       FutureContent{-5, OwnedValue{owned_value::I64{-9}}}},
      {"unknown type keeps a delete range too",
       *ContainerType::unknown(7),
       {owned_value::DeleteRange{}},
       1,
       FutureContent{1, OwnedValue{owned_value::DeleteRange{}}}},
  };
  for (const auto& c : cases) {
    const auto d = decode(root(c.type), c.value, c.prop);
    ASSERT_TRUE(d->content.has_value()) << c.name << ": " << d->content.error().message();
    EXPECT_EQ(*d->content, c.content) << c.name;
    // There is exactly one row, so all_used turns true only if the op took it. For an unknown type
    // the delete range is kept as plain data and the row stays.
    EXPECT_EQ(d->starts_used,
              std::holds_alternative<owned_value::DeleteRange>(c.value.v) && !c.type.is_unknown())
        << c.name << ": a deletion takes the delete-start row, nothing else does";
  }
}

TEST(DorvDecodeOp, InsertsGoToTheArena) {
  {
    const auto d = decode(root(ContainerType::text()), Value{value::String{"h\xC3\xA9!"}}, 2);
    ASSERT_TRUE(d->content.has_value());
    const auto* insert = d->content->as_list()->get<list_op::InsertText>();
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->slice.as_str(), "h\xC3\xA9!");
    EXPECT_EQ(insert->unicode_start, 0u);
    // Lengths count code points, not bytes: the é takes two of the four UTF-8 bytes, which leaves
    // three characters.
    EXPECT_EQ(insert->unicode_len, 3u);
    EXPECT_EQ(insert->pos, 2u);
  }
  {
    const std::vector<DorvValue> values{DorvValue(1), DorvValue("x")};
    const auto d =
        decode(root(ContainerType::movable_list()), Value{owned_value::NestedValue{values}}, 5);
    ASSERT_TRUE(d->content.has_value());
    const auto* insert = d->content->as_list()->get<list_op::Insert>();
    ASSERT_NE(insert, nullptr);
    // The op holds only a range into the arena; the values themselves are fetched from there
    // below.
    EXPECT_EQ(insert->slice, (SliceRange{0, 2}));
    EXPECT_EQ(insert->pos, 5u);
    EXPECT_EQ(d->arena.get_values({0, 2}), values);
  }
  {
    const auto d = decode(root(ContainerType::list()),
                          Value{owned_value::NestedValue{std::vector<DorvValue>{}}}, 0);
    // Inserting an empty list is accepted and yields a slice of length 0, not a refusal.
    ASSERT_TRUE(d->content.has_value());
    EXPECT_EQ(d->content->as_list()->get<list_op::Insert>()->slice.atom_len(), 0u);
  }
}

// Two sorts of refusal: a value kind the container can't take, where default payloads are enough,
// and an index just past its table, such as key 2 of two or peer 3 of three. A list insert also
// needs its nested value to be a list, so a map is refused.
TEST(DorvDecodeOp, Refusals) {
  const struct {
    const char* name;
    ContainerType type;
    Value value;
    std::int32_t prop;
  } cases[] = {
      {"text with a nested value", ContainerType::text(), {owned_value::NestedValue{}}, 0},
      {"text with a move", ContainerType::text(), {owned_value::MoveElem{}}, 0},
      {"map key at the table's length", ContainerType::map(), {owned_value::DeleteOne{}}, 2},
      {"negative map key", ContainerType::map(), {owned_value::DeleteOne{}}, -1},
      {"map with a string", ContainerType::map(), {value::String{"a"}}, 0},
      {"list insert of a map",
       ContainerType::list(),
       {owned_value::NestedValue{DorvValue(common::DorvMap{})}},
       0},
      {"list with a move", ContainerType::list(), {owned_value::MoveElem{}}, 0},
      {"move of a peer outside the table",
       ContainerType::movable_list(),
       {owned_value::MoveElem{0, 3, 0}},
       0},
      {"set of a peer outside the table",
       ContainerType::movable_list(),
       {owned_value::SetElem{3, 0, DorvValue()}},
       0},
      {"tree subject outside the peers", ContainerType::tree(), {tree_move(3, 0, 0, true)}, 0},
      {"tree parent outside the peers",
       ContainerType::tree(),
       {tree_move(0, 0, 0, false, 3, 0)},
       0},
      {"tree position outside the table", ContainerType::tree(), {tree_move(0, 1, 2, true)}, 0},
      {"indexed tree move",
       ContainerType::tree(),
       {owned_value::IndexedTreeMove{0, true, 0, {}}},
       0},
      {"tree with a null", ContainerType::tree(), {owned_value::Null{}}, 0},
  };
  for (const auto& c : cases) {
    const auto d = decode(root(c.type), c.value, c.prop);
    ASSERT_FALSE(d->content.has_value()) << c.name;
    EXPECT_TRUE(d->content.error().is<DorvError::DecodeDataCorruptionError>()) << c.name;
    // Used as the sign that the arena is still empty; each case has a fresh one, so anything found
    // in it would come from the refused op.
    EXPECT_TRUE(d->arena.can_import_snapshot()) << c.name << ": nothing entered the arena";
  }
}

TEST(DorvDecodeOp, DeleteStartRows) {
  SharedArena arena;
  const ValueDecodeArena arenas(kPeers, kKeys);
  // One good row, then three bad ones. A length of -2^31 would fit 32 signed bits, but its
  // positive counterpart would not, and it is refused like 2^31.
  const std::vector<columnar::EncodedDeleteStartId> rows{
      {0, 1, 1}, {5, 0, 1}, {0, 0, std::int64_t{1} << 31}, {0, 0, -(std::int64_t{1} << 31)}};
  const auto section = columnar::to_vec(rows);
  auto starts = DeleteStarts::open(section);
  ASSERT_TRUE(starts.has_value());
  // Each call takes one row from the same reader, so the expectations below must stay in the order
  // of the rows. A refused row is used up as well; otherwise the fifth call would not find the
  // rows exhausted.
  const auto next = [&] {
    return decode_op(root(ContainerType::text()), Value{owned_value::DeleteRange{}}, *starts, arena,
                     arenas, kPositions, 0, kOpPeer, kOpCounter);
  };
  EXPECT_TRUE(next().has_value());
  EXPECT_FALSE(next().has_value()) << "a peer index outside the table";
  EXPECT_FALSE(next().has_value()) << "a length of 2^31";
  EXPECT_FALSE(next().has_value()) << "a length of -2^31";
  const auto exhausted = next();
  ASSERT_FALSE(exhausted.has_value()) << "no row left";
  EXPECT_TRUE(exhausted.error().is<DorvError::DecodeDataCorruptionError>());
  EXPECT_TRUE(starts->all_used());
  EXPECT_TRUE(DeleteStarts::open({})->all_used()) << "an empty section has no rows";
}

// A run of a billion equal rows in a few bytes is read one row at a time.
TEST(DorvDecodeOp, DeleteStartRunsAreReadLazily) {
  columnar::ColumnarEncoder out;
  out.put_varint(1);
  out.put_varint(3);
  // One column each for peer index, counter and length, every one a single run. Only the length
  // has a delta of 1, so the first row reads {0, 0, 1}.
  for (int c = 0; c < 3; ++c) {
    columnar::ColumnarEncoder column;
    column.put_zigzag(1'000'000'000);  // a run of one delta, standing a billion times
    column.put_zigzag128(c == 2 ? 1 : 0);
    out.put_byte_string(column.bytes());
  }
  auto starts = DeleteStarts::open(out.bytes());
  ASSERT_TRUE(starts.has_value());
  auto first = starts->next();
  ASSERT_TRUE(first.has_value() && first->has_value());
  EXPECT_EQ(**first, (columnar::EncodedDeleteStartId{0, 0, 1}));
  // One row of a billion has been taken. Expanding the runs on opening would cost memory for all
  // of them, whatever the size of the input.
  EXPECT_FALSE(starts->all_used());
}

}  // namespace
}  // namespace dorv::internal
