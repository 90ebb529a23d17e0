// The tree state: checked and unchecked moves, families in both forms, the
// walks and the value, local operations, differences per mode, and the
// snapshot bytes with every refusal, beside a model check against a plain
// table of nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../base/hex.h"
#include "dorv/columnar/columns.h"
#include "dorv/common/endian.h"
#include "dorv/common/leb128.h"
#include "dorv/internal/encoding/decode_op.h"
#include "dorv/internal/encoding/position_arena.h"
#include "dorv/internal/state/tree_state.h"
#include "state_ops.h"

namespace dorv::internal::state {
namespace {

using common::DorvValue;
using common::IdFull;
using common::TreeID;
using fractional_index::FractionalIndex;
using test::encode;
using test::error_text;
using test::idx_of;
using testing::hex;

// Every state, op and snapshot here names this one container, which takes slot 1 from the default
// of idx_of.
const ContainerIdx kTree = idx_of(common::ContainerType::tree());

FractionalIndex fi(std::vector<std::uint8_t> bytes) {
  return FractionalIndex::from_bytes(std::move(bytes));
}

// Takes the counter first although TreeID stores the peer first: node(1, 3) is the id printed as
// "1@3".
TreeID node(common::Counter n, common::PeerID peer = 1) {
  return {peer, n};
}

// Takes the Lamport time first, unlike IdFull. Siblings are ordered by Lamport time and peer, so
// tests that do not look at the counter leave it at 0.
IdFull mover(common::Lamport lamport, common::PeerID peer = 1, common::Counter counter = 0) {
  return {peer, lamport, counter};
}

// Decodes with peer 5 while the states are built with peer 1, so a test can tell that the peer
// comes from the context and not from the bytes.
std::expected<TreeState, common::DorvError> decode(bytes::ByteView bytes) {
  return TreeState::decode_snapshot_fast(kTree, bytes, StateDecodeContext{Configure(), 5});
}

// A parent without a family gives an empty list, so callers cannot tell a missing family from an
// empty one.
std::vector<TreeID> ids_under(const TreeState& s, const TreeParentId& parent) {
  std::vector<TreeID> out;
  if (const NodeChildren* family = s.children_of(parent))
    family->for_each([&](const NodePosition&, TreeID id) { out.push_back(id); });
  return out;
}

// Reduces a result to one comparable string: "ok", the message of the tree error inside, or the
// message of another kind of error.
std::string tree_error(const std::expected<void, common::DorvError>& r) {
  if (r)
    return "ok";
  const auto* tree = r.error().get<common::DorvError::TreeError>();
  return tree ? tree->error.message() : r.error().message();
}

TEST(DorvTreeState, CheckedMoves) {
  TreeState s(kTree, 1);
  ASSERT_TRUE(s.mov(node(0), TreeParentId::Root{}, mover(1), fi({0x80}), true));
  ASSERT_TRUE(s.mov(node(1), node(0), mover(2), fi({0x80}), true));
  ASSERT_TRUE(s.mov(node(2), node(1), mover(3), fi({0x80}), true));
  // Taken once as the common start of all cases: the chain 0, 1, 2, each node under the one before
  // it.
  const std::vector<std::uint8_t> before = encode(s);
  struct Case {
    const char* name;
    TreeID target;
    TreeParentId parent;
    std::string expected;
  };
  const Case cases[] = {
      {"under itself", node(0), node(0), "`Cycle move` occurs when moving tree nodes."},
      {"under a grandchild", node(0), node(2), "`Cycle move` occurs when moving tree nodes."},
      {"under a missing node", node(1), node(9),
       "The parent of tree node is not found " + common::to_debug_string(node(9))},
      {"under the root", node(2), TreeParentId::Root{}, "ok"},
      {"under the deleted root", node(1), TreeParentId::Deleted{}, "ok"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own decoded copy, because an accepted move would change the tree
    // the next case sees.
    TreeState copy = *decode(before);
    EXPECT_EQ(tree_error(copy.mov(c.target, c.parent, mover(9), std::nullopt, true)), c.expected)
        << c.name;
    // A refused move must change nothing, and comparing the encoded bytes covers parents,
    // positions and last moves at once.
    if (c.expected != "ok")
      EXPECT_EQ(encode(copy), before) << c.name;
  }
  // Without the check the caller vouches: an unknown parent gets a family.
  ASSERT_TRUE(s.mov(node(1), node(9), mover(9), std::nullopt, false));
  EXPECT_EQ(ids_under(s, node(9)), std::vector<TreeID>{node(1)});
  // The way up from node 1 ends at node 9, which has no record, so the answer is neither true nor
  // false but empty.
  EXPECT_EQ(s.is_node_deleted(node(1)), std::nullopt);
}

TEST(DorvTreeState, FamiliesUpgradeAtTheSeventeenthChild) {
  // Positions given in a scattered order, some equal: the family is sorted
  // by position, then Lamport time, then peer, in either form.
  TreeState s(kTree, 1);
  std::vector<std::pair<NodePosition, TreeID>> expected;
  for (int i = 0; i < 17; ++i) {
    // Gives the positions 0, 2, 4, 1, 3 and then the same again, so 17 children share five
    // positions and ties must be broken.
    const std::uint8_t b = static_cast<std::uint8_t>((i * 7) % 5);
    // Lamport times fall as i rises, so a later child goes before an earlier one at the same
    // position: node 5 (position 0, time 95) sorts before node 0 (position 0, time 100). All times
    // differ, so the peer is never needed to break a tie.
    const IdFull m = mover(static_cast<common::Lamport>(100 - i), 1 + static_cast<unsigned>(i % 2));
    ASSERT_TRUE(s.mov(node(i), TreeParentId::Root{}, m, fi({b}), true));
    expected.push_back({NodePosition{fi({b}), {m.peer, m.lamport}}, node(i)});
    std::sort(expected.begin(), expected.end());
    const NodeChildren* family = s.children_of(TreeParentId::Root{});
    // Sixteen children still fit the small form; the one added at i == 16 is the seventeenth and
    // switches it. The order is checked after each insertion, so both forms and the switch itself
    // are covered.
    EXPECT_EQ(family->is_large(), i == 16) << i;
    std::vector<std::pair<NodePosition, TreeID>> got;
    family->for_each([&](const NodePosition& p, TreeID id) { got.push_back({p, id}); });
    ASSERT_EQ(got, expected) << i;
  }
  // Deleting from the large form keeps it large and in order.
  ASSERT_TRUE(s.mov(node(3), TreeParentId::Deleted{}, mover(200), std::nullopt, true));
  const auto live = ids_under(s, TreeParentId::Root{});
  // Sixteen children would fit the small form again, yet the family does not switch back.
  EXPECT_EQ(live.size(), 16u);
  EXPECT_TRUE(s.children_of(TreeParentId::Root{})->is_large());
  // No child has children of its own, so the walk yields a single family and each index must equal
  // the place in the list.
  const auto nodes = s.get_all_tree_nodes_under(TreeParentId::Root{});
  for (std::size_t i = 0; i < nodes.size(); ++i)
    EXPECT_EQ(nodes[i].index, i);
}

TEST(DorvTreeState, DeletionIsInherited) {
  TreeState s(kTree, 1);
  ASSERT_TRUE(s.mov(node(0), TreeParentId::Root{}, mover(1), std::nullopt, true));
  ASSERT_TRUE(s.mov(node(1), node(0), mover(2), std::nullopt, true));
  ASSERT_TRUE(s.mov(node(0), TreeParentId::Deleted{}, mover(3), std::nullopt, true));
  // Only node 0 was moved. Node 1 still names node 0 as its parent, so its deletion shows only by
  // following the parents up to the deleted root.
  EXPECT_EQ(s.is_node_deleted(node(1)), std::optional<bool>(true));
  EXPECT_EQ(s.get_node(node(1))->parent, TreeParentId(node(0)));
  // An id the tree has never seen gives an empty answer, which is not the same as false for a live
  // node.
  EXPECT_EQ(s.is_node_deleted(node(7)), std::nullopt);
  // The meta container of a deleted node no longer leads to a child, even when the deletion is
  // inherited.
  EXPECT_FALSE(s.get_child_index(tree_node_meta(node(1))));
  EXPECT_EQ(s.get_value(), DorvValue(std::vector<DorvValue>{}));
}

TEST(DorvTreeState, ValueOfNodeRecords) {
  TreeState s(kTree, 1);
  EXPECT_EQ(s.get_value(), DorvValue(std::vector<DorvValue>{}));
  EXPECT_TRUE(s.is_state_empty());
  ASSERT_TRUE(s.mov(node(0, 3), TreeParentId::Root{}, mover(1), fi({0x80}), true));
  // Two position bytes show how the value prints them: upper-case hex without separators, here
  // "7F01".
  ASSERT_TRUE(s.mov(node(1, 3), node(0, 3), mover(2), fi({0x7F, 0x01}), true));
  const DorvValue child =
      DorvValue::from_pairs({{"id", DorvValue("1@3")},
                             {"parent", DorvValue("0@3")},
                             {"meta", DorvValue(tree_node_meta(node(1, 3)))},
                             {"index", DorvValue(0)},
                             {"fractional_index", DorvValue("7F01")},
                             {"children", DorvValue(std::vector<DorvValue>{})}});
  // A top-level node has a null parent instead of an id, and its children are nested whole. The
  // index counts within one family, so both records have index 0.
  const DorvValue top =
      DorvValue::from_pairs({{"id", DorvValue("0@3")},
                             {"parent", DorvValue()},
                             {"meta", DorvValue(tree_node_meta(node(0, 3)))},
                             {"index", DorvValue(0)},
                             {"fractional_index", DorvValue("80")},
                             {"children", DorvValue(std::vector<DorvValue>{child})}});
  EXPECT_EQ(s.get_value(), DorvValue(std::vector<DorvValue>{top}));
  // Goes from a node's meta container id back to the node. A root map container belongs to no node
  // and gives nothing.
  EXPECT_EQ(s.get_child_index(tree_node_meta(node(1, 3))), std::optional<TreeID>(node(1, 3)));
  EXPECT_FALSE(s.get_child_index(common::ContainerID::new_root("x", common::ContainerType::map())));
}

TEST(DorvTreeState, LocalOps) {
  TreeState s(kTree, 1);
  // Builds the raw and the stored op around one shared TreeOp and uses the counter as the Lamport
  // time too, so the op at counter 3 must leave the last move {1, 3, 3}.
  const auto local = [&](TreeOp op, common::Counter counter) {
    auto shared = std::make_shared<const TreeOp>(std::move(op));
    const RawOp raw{{1, counter}, static_cast<common::Lamport>(counter), kTree, shared};
    return s.apply_local_op(raw, Op(counter, kTree, shared));
  };
  ASSERT_TRUE(local(TreeOp{TreeOp::Create{node(0), std::nullopt, fi({0x80})}}, 0));
  ASSERT_TRUE(local(TreeOp{TreeOp::Create{node(1), node(0), fi({0x80})}}, 1));
  // Node 1 is already under node 0, so this would close a loop. Local ops go through the checked
  // move and return the tree error.
  const auto cycle = local(TreeOp{TreeOp::Move{node(0), node(1), fi({0x80})}}, 2);
  ASSERT_FALSE(cycle);
  EXPECT_TRUE(cycle.error().is<common::DorvError::TreeError>());
  const auto deleted = local(TreeOp{TreeOp::Delete{node(1)}}, 3);
  ASSERT_TRUE(deleted);
  // Deleting a node reports its meta container as deleted, so the caller learns which container
  // went with it.
  EXPECT_EQ(deleted->deleted_containers, std::vector{tree_node_meta(node(1))});
  EXPECT_EQ(s.get_node(node(1))->last_move, (IdFull{1, 3, 3}));
  // A delete names the deleted root as the new parent.
  const auto back = local(TreeOp{TreeOp::Move{node(1), kDeletedTreeRoot, fi({0x80})}}, 4);
  ASSERT_TRUE(back);
  EXPECT_EQ(s.get_node(node(1))->parent, TreeParentId(TreeParentId::Deleted{}));
}

TEST(DorvTreeState, DiffsByMode) {
  const auto create = [](TreeID target, TreeParentId parent, common::Lamport lamport) {
    return TreeDeltaItem{
        target, {TreeInternalDiff::Create{std::move(parent), fi({0x80})}}, mover(lamport)};
  };
  // Uses position 0x81 against 0x80 in creations, so a moved node sorts after one that stayed
  // where it was created.
  const auto move = [](TreeID target, TreeParentId parent, common::Lamport lamport) {
    return TreeDeltaItem{
        target, {TreeInternalDiff::Move{std::move(parent), fi({0x81})}}, mover(lamport)};
  };
  // A concurrent move that would close a cycle: imports skip it (Linear
  // ones too); a checkout trusts its own history.
  for (const DiffMode mode :
       {DiffMode::import, DiffMode::import_greater_updates, DiffMode::linear}) {
    TreeState s(kTree, 1);
    // The third item would put node 0 under its own child and is skipped without failing the diff.
    // The fourth is still applied, so the root ends with node 0 at 0x80 and node 1 at 0x81.
    const InternalDiff diff(
        TreeDelta{{create(node(0), TreeParentId::Root{}, 1), create(node(1), node(0), 2),
                   move(node(0), node(1), 3), move(node(1), TreeParentId::Root{}, 4)}});
    ASSERT_TRUE(s.apply_diff(diff, StateDiffContext{SharedArena(), mode}));
    EXPECT_EQ(s.get_node(node(0))->parent, TreeParentId(TreeParentId::Root{}));
    EXPECT_EQ(ids_under(s, TreeParentId::Root{}), (std::vector{node(0), node(1)}));
  }
  TreeState s(kTree, 1);
  // In checkout mode the move is not checked, so node 1 gets a family under node 9 although that
  // node has no record.
  ASSERT_TRUE(s.apply_diff(InternalDiff(TreeDelta{{create(node(0), TreeParentId::Root{}, 1),
                                                   create(node(1), node(9), 2)}}),
                           StateDiffContext{SharedArena(), DiffMode::checkout}));
  EXPECT_EQ(ids_under(s, node(9)), std::vector<TreeID>{node(1)});
}

TEST(DorvTreeState, UnCreateLeavesEveryFamily) {
  // A node deleted and then un-created (a checkout to before its creation)
  // leaves the deleted root's family too, so the next export finds no child
  // without a node.
  TreeState s(kTree, 1);
  const auto item = [](TreeID target, TreeInternalDiff action) {
    return TreeDeltaItem{target, std::move(action), mover(1)};
  };
  // Node 0 goes through creation, deletion and un-creation in one delta, and the order matters:
  // the last step must find it under the deleted root. Un-creating node 5, which never existed, is
  // accepted and does nothing.
  ASSERT_TRUE(s.apply_diff(
      InternalDiff(TreeDelta{
          {item(node(0), {TreeInternalDiff::Create{TreeParentId::Root{}, fi({0x80})}}),
           item(node(0), {TreeInternalDiff::Delete{TreeParentId::Deleted{}, std::nullopt}}),
           item(node(0), {TreeInternalDiff::UnCreate{}}),
           item(node(5), {TreeInternalDiff::UnCreate{}})}}),
      StateDiffContext{SharedArena(), DiffMode::checkout}));
  EXPECT_TRUE(s.is_state_empty());
  EXPECT_TRUE(ids_under(s, TreeParentId::Deleted{}).empty());
  const auto back = decode(encode(s));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->is_state_empty());
}

// The snapshot of a tree, built from its parts.
struct Parts {
  // The peer table. The id and mover peer columns hold indexes into it, not peers.
  std::vector<common::PeerID> peers;
  std::vector<std::uint64_t> id_peer;
  std::vector<std::int32_t> id_counter;
  // The parent as a number: 0 is the root, 1 the deleted root, and n + 2 the node in row n. In a
  // snapshot of two nodes, 2 and 3 are therefore the highest valid values.
  std::vector<std::uint64_t> parent;
  std::vector<std::uint64_t> mover_peer;
  std::vector<std::int32_t> mover_counter;
  // Added to the mover's counter, this gives the Lamport time: counter 3 and delta 7 stand for
  // time 10.
  std::vector<std::int32_t> lamport_delta;
  // Indexes into the positions below, so nodes at the same position share one entry.
  std::vector<std::uint64_t> position;
  std::vector<FractionalIndex> positions{fi({0x80})};

  // Writes the peer table first, outside the record, and then a record of four fields: the id
  // columns, the node columns, the position arena and a reserved string. No value is checked, so
  // the refusal tests can write inconsistent rows.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    common::put_uleb128(out, peers.size());
    for (const common::PeerID p : peers)
      common::put_le(out, p);
    columnar::ColumnarEncoder rec;
    // The number of fields in the record. The 2 after it and the 5 further down are the column
    // counts of the id table and the node table, and must match the columns written.
    rec.put_varint(4);
    rec.put_varint(2);
    rec.put_byte_string(columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(id_peer));
    rec.put_byte_string(
        columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(id_counter));
    rec.put_varint(5);
    rec.put_byte_string(columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(parent));
    rec.put_byte_string(
        columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(mover_peer));
    rec.put_byte_string(
        columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(mover_counter));
    rec.put_byte_string(
        columnar::detail::encode_column<columnar::ColumnKind::delta_rle>(lamport_delta));
    rec.put_byte_string(columnar::detail::encode_column<columnar::ColumnKind::generic>(position));
    rec.put_byte_string(PositionArena::from_positions(positions).to_vec());
    rec.put_byte_string({});
    const auto r = std::move(rec).into_bytes();
    out.insert(out.end(), r.begin(), r.end());
    return out;
  }
};

// Two live nodes, the second under the first.
Parts two_nodes() {
  // Row 0 is node 0 under the root and row 1 is node 1 with parent number 2, which is row 0.
  // Counters 0 and 1 plus a delta of 1 each give Lamport times 1 and 2, and both nodes use the
  // default position.
  return {{1}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {0, 1}, {1, 1}, {0, 0}};
}

TEST(DorvTreeState, SnapshotBytes) {
  // An empty tree: no peers, four fields, empty rows, the position arena of
  // no positions, an empty reserved string.
  const Parts empty{{}, {}, {}, {}, {}, {}, {}, {}, {}};
  EXPECT_EQ(encode(TreeState(kTree, 1)), empty.bytes());
  // Parts uses the same column encoder as the state, so the bytes are spelled out once to notice a
  // change that both would follow.
  EXPECT_EQ(hex(std::string_view("00 04 02 00 00 05 00 00 00 00 01 00 05 01 02 00 01 00 00")),
            empty.bytes());
  ASSERT_TRUE(decode(empty.bytes()));
  EXPECT_TRUE(decode(empty.bytes())->is_state_empty());

  // Live nodes breadth first by families, deleted ones after them with
  // their own parent's number; a mover peer no node has comes last; the
  // Lamport time is stored minus the counter.
  TreeState s(kTree, 1);
  ASSERT_TRUE(s.mov(node(0, 10), TreeParentId::Root{}, {10, 10, 3}, fi({0x80}), true));
  ASSERT_TRUE(s.mov(node(1, 20), TreeParentId::Root{}, {20, 11, 1}, fi({0x90}), true));
  ASSERT_TRUE(s.mov(node(2, 10), node(0, 10), {30, 12, 2}, fi({0x80}), true));
  ASSERT_TRUE(s.mov(node(3, 10), node(1, 20), {10, 13, 4}, std::nullopt, true));
  // This move replaces the earlier one by peer 20, which stays in the peer table only as the peer
  // of the node's id. No position is given, and the old 0x90 is not kept: the expected table has
  // 0x80 alone.
  ASSERT_TRUE(s.mov(node(1, 20), TreeParentId::Deleted{}, {10, 14, 5}, std::nullopt, true));
  // The rows are nodes 0, 2, 1, 3: the live pair, then the deleted node 1 with its child. Parent 4
  // in the last row is row 2, node 1. The deltas are 10-3, 12-2, 14-5 and 13-4. Peer 30 only made
  // a move, so it follows the peers of the ids.
  const Parts expected{{10, 20, 30}, {0, 0, 1, 0},  {0, 2, 1, 3}, {0, 2, 1, 4}, {0, 2, 0, 0},
                       {3, 2, 5, 4}, {7, 10, 9, 9}, {0, 0, 0, 0}, {fi({0x80})}};
  EXPECT_EQ(encode(s), expected.bytes());
  const auto back = decode(encode(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(encode(*back), encode(s));
  EXPECT_EQ(back->get_value(), s.get_value());
  EXPECT_EQ(back->peer(), 5u);
  // The counter is stored and the Lamport time rebuilt from it, 3 + 7 = 10, so the whole last move
  // survives the round trip.
  EXPECT_EQ(back->get_node(node(0, 10))->last_move, (IdFull{10, 10, 3}));
}

TEST(DorvTreeState, DecodingRefusals) {
  const std::string ctx = "Decode tree state failed";
  struct Case {
    const char* name;
    Parts parts;
    std::string expected;
  };
  std::vector<Case> cases;
  // Each case changes a valid two-node snapshot just enough to break one rule, so the expected
  // message belongs to that rule.
  const auto with = [&](const char* name, auto change, std::string expected) {
    Parts p = two_nodes();
    change(p);
    cases.push_back({name, std::move(p), std::move(expected)});
  };
  with(
      "parent past the nodes", [](Parts& p) { p.parent[1] = 4; },
      ctx + ": parent index out of range");
  with(
      "position past the table", [](Parts& p) { p.position[1] = 1; },
      ctx + ": fractional index out of range");
  with(
      "more ids than nodes",
      [](Parts& p) {
        p.id_peer.push_back(0);
        p.id_counter.push_back(2);
      },
      ctx + ": node id/node length mismatch");
  with(
      "id peer past the table", [](Parts& p) { p.id_peer[1] = 1; },
      ctx + ": peer index out of range");
  with(
      "mover peer past the table", [](Parts& p) { p.mover_peer[1] = 1; },
      ctx + ": peer index out of range");
  with(
      "negative node counter", [](Parts& p) { p.id_counter[1] = -1; }, ctx + ": negative counter");
  with(
      "negative mover counter", [](Parts& p) { p.mover_counter[1] = -1; },
      ctx + ": negative counter");
  with(
      "lamport overflow",
      [](Parts& p) {
        // The largest 32-bit signed counter plus a delta of 1 no longer fits that type.
        p.mover_counter[1] = 2147483647;
        p.lamport_delta[1] = 1;
      },
      ctx + ": lamport overflow");
  // Counter 1 plus -2 gives -1.
  with(
      "negative lamport", [](Parts& p) { p.lamport_delta[1] = -2; }, ctx + ": negative lamport");
  with(
      "one id twice", [](Parts& p) { p.id_counter[1] = 0; }, ctx + ": duplicate tree node id");
  // Parent number 3 is row 1, the node itself. The number is in range, so only the check that
  // every node reaches a root can refuse it.
  with(
      "own parent", [](Parts& p) { p.parent[1] = 3; },
      ctx + ": tree node parents do not reach the root");
  with(
      "two nodes each other's parent",
      [](Parts& p) {
        p.parent = {3, 2};
      },
      ctx + ": tree node parents do not reach the root");
  with(
      "siblings out of order",
      [](Parts& p) {
        // Both nodes are now under the root at one position, with Lamport times 0 + 2 = 2 and 1 +
        // 0 = 1. The second row should sort first, and rows out of order are refused instead of
        // sorted.
        p.parent = {0, 0};
        p.lamport_delta = {2, 0};
      },
      ctx + ": children out of order");
  with(
      "siblings at one position",
      [](Parts& p) {
        // Both moves now have peer 1 and Lamport time 1 at one position, so the sort keys are
        // equal. Siblings must strictly increase.
        p.parent = {0, 0};
        p.mover_counter = {1, 1};
        p.lamport_delta = {0, 0};
      },
      ctx + ": children out of order");
  for (const Case& c : cases) {
    const auto got = decode(c.parts.bytes());
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(error_text(got.error()), c.expected) << c.name;
  }
  // The framing: a short field count, a short column count, a position
  // table that does not read.
  std::vector<std::uint8_t> three_fields = hex("00 03");
  EXPECT_TRUE(error_text(decode(three_fields).error()).starts_with(ctx + ": invalid metadata: "));
  const std::vector<std::uint8_t> one_column = hex("00 04 01 00");
  EXPECT_TRUE(error_text(decode(one_column).error()).starts_with(ctx + ": invalid metadata: "));
  // The tables are empty but well formed, while the position arena is a string of no bytes. An
  // arena without positions still has content, as the empty snapshot shows.
  const std::vector<std::uint8_t> no_positions = hex("00 04 02 00 00 05 00 00 00 00 01 00 00 00");
  const auto bad_arena = decode(no_positions);
  ASSERT_FALSE(bad_arena);
  EXPECT_TRUE(bad_arena.error().is<common::DorvError::DecodeError>());
  // The good two-node snapshot reads, and writes the same bytes.
  const auto good = decode(two_nodes().bytes());
  ASSERT_TRUE(good);
  EXPECT_EQ(encode(*good), two_nodes().bytes());
}

// A plain model: each node's parent, position and last move; families are
// sorted on demand.
struct ModelNode {
  TreeParentId parent;
  FractionalIndex position;
  IdFull last_move;
};

// True when a is p itself or lies above it, the two cases that make a move a cycle. A node not yet
// in the model cannot be above anything. The loop ends because the model takes only accepted moves
// and so holds no cycle.
bool model_is_ancestor(const std::map<TreeID, ModelNode>& m, TreeID a, TreeParentId p) {
  if (!m.contains(a))
    return false;
  while (const TreeID* id = p.node()) {
    if (*id == a)
      return true;
    const auto found = m.find(*id);
    if (found == m.end())
      return false;
    p = found->second.parent;
  }
  return false;
}

std::vector<TreeNode> model_bfs(const std::map<TreeID, ModelNode>& m, const TreeParentId& root) {
  std::vector<TreeNode> out;
  std::vector<TreeParentId> queue{root};
  // The queue grows inside the loop, so it is walked by index; iterators would not survive the
  // insertions. Nodes that do not hang below the given root are never reached.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    std::vector<std::pair<NodePosition, TreeID>> family;
    for (const auto& [id, n] : m) {
      if (n.parent == queue[q])
        family.push_back({NodePosition{n.position, {n.last_move.peer, n.last_move.lamport}}, id});
    }
    std::sort(family.begin(), family.end());
    for (std::size_t i = 0; i < family.size(); ++i) {
      out.push_back({family[i].second, queue[q], family[i].first.position, i,
                     m.at(family[i].second).last_move});
      queue.push_back(family[i].second);
    }
  }
  return out;
}

void expect_same(const std::vector<TreeNode>& a, const std::vector<TreeNode>& b) {
  // Stops this helper when the sizes differ, which keeps the indexing below within both lists.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].id, b[i].id) << i;
    EXPECT_EQ(a[i].parent, b[i].parent) << i;
    EXPECT_EQ(a[i].fractional_index, b[i].fractional_index) << i;
    EXPECT_EQ(a[i].index, b[i].index) << i;
    EXPECT_EQ(a[i].last_move, b[i].last_move) << i;
  }
}

TEST(DorvTreeState, ModelCheck) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    TreeState s(kTree, 1);
    std::map<TreeID, ModelNode> model;
    common::Lamport lamport = 0;
    for (int step = 0; step < 600; ++step) {
      // Draws from 60 counters and two peers, so 120 possible nodes over 600 steps: targets
      // repeat, and a step may create, move, delete or restore a node.
      const TreeID target = node(static_cast<common::Counter>(rng() % 60), 1 + rng() % 2);
      TreeParentId parent = TreeParentId::Root{};
      // One step in six deletes and two in six go to the root, which is already set. The other
      // half picks one of eight possible parents.
      switch (rng() % 6) {
        case 0:
          parent = TreeParentId::Deleted{};
          break;
        case 1:
        case 2:
          break;
        default:
          // Mostly under a few nodes, so families grow past 16.
          parent = node(static_cast<common::Counter>(rng() % 4), 1 + rng() % 2);
      }
      // Just four positions, so siblings often tie and the Lamport time decides. It rises with
      // every step, refused ones included, so no two moves share a key.
      const FractionalIndex position = fi({static_cast<std::uint8_t>(rng() % 4)});
      // Peer 3 can make moves but never owns a node, so snapshots also meet mover peers that no id
      // has.
      const IdFull m{1 + rng() % 3, ++lamport, static_cast<common::Counter>(step)};
      // The model's own verdict, taken before the move: the parent is missing, or it is the target
      // or below it. A new node placed under itself falls under the first case.
      const bool refused = (parent.node() && !model.contains(*parent.node())) ||
                           model_is_ancestor(model, target, parent);
      const auto moved = s.mov(target, parent, m, position, true);
      ASSERT_EQ(!moved, refused) << seed << " " << step;
      // A refused move leaves the model as it was, as it must leave the state. Creation and move
      // are the same assignment.
      if (!refused)
        model.insert_or_assign(target, ModelNode{parent, position, m});
      // The full comparison runs after every fiftieth step, twelve times per seed; the verdict on
      // each move is checked at every step.
      if (step % 50 != 49)
        continue;
      expect_same(s.get_all_tree_nodes_under(TreeParentId::Root{}),
                  model_bfs(model, TreeParentId::Root{}));
      for (const auto& [id, n] : model) {
        // Follows the parents to the root or the deleted root. Every parent was in the model when
        // accepted and nothing is erased, so each lookup succeeds.
        TreeParentId top = n.parent;
        while (const TreeID* up = top.node())
          top = model.at(*up).parent;
        const bool deleted = std::holds_alternative<TreeParentId::Deleted>(top.variant());
        EXPECT_EQ(s.is_node_deleted(id), std::optional<bool>(deleted));
      }
      const std::vector<std::uint8_t> bytes = encode(s);
      const auto back = decode(bytes);
      ASSERT_TRUE(back) << error_text(back.error());
      EXPECT_EQ(encode(*back), bytes);
      EXPECT_EQ(back->get_value(), s.get_value());
      // Deleted nodes count too: the model keeps them, and the snapshot must carry them.
      EXPECT_EQ(back->node_count(), model.size());
    }
  }
}

}  // namespace
}  // namespace dorv::internal::state
