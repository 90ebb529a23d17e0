// The tracker's cases: where concurrent insertions land, deletions across
// inactive elements and of placeholder content, operations applied again or
// in part, checkouts, moves, differences, and operations it refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "convergence.h"

namespace dorv::internal::tracker::test {
namespace {

using common::ID;
using common::IdFull;

// The parameters run counter then lamport, but the id's braces run peer, lamport, counter. Keep
// the two apart when adding cases: they are both integers, so a swapped pair could compile
// unnoticed.
Op ins(common::PeerID peer, common::Counter counter, common::Lamport lamport, std::size_t pos,
       std::uint32_t text, std::uint32_t len, VersionVector deps) {
  Op op;
  op.kind = Op::insert;
  op.id = {peer, lamport, counter};
  op.pos = pos;
  op.text_start = text;
  op.len = len;
  op.deps = std::move(deps);
  return op;
}

// The target is the id of the element at the lowest position removed, and pos counts elements in
// the version that deps names. Both therefore have to be worked out without the concurrent
// operations of the case.
Op del(common::PeerID peer, common::Counter counter, common::Lamport lamport, std::size_t pos,
       std::uint32_t len, ID target, bool reverse, VersionVector deps) {
  Op op;
  op.kind = Op::del;
  op.id = {peer, lamport, counter};
  op.pos = pos;
  op.len = len;
  op.target = target;
  op.reverse = reverse;
  op.deps = std::move(deps);
  return op;
}

// A move leaves len at Op's default, yet version_of and every_order add len to the counter to find
// where an operation ends. The move's cases rely on that default covering its one counter.
Op mov(common::PeerID peer, common::Counter counter, common::Lamport lamport, std::size_t from,
       std::size_t to, ID target, VersionVector deps) {
  Op op;
  op.kind = Op::move;
  op.id = {peer, lamport, counter};
  op.pos = from;
  op.to = to;
  op.target = target;
  op.deps = std::move(deps);
  return op;
}

// A version maps each peer to the counter after its last operation, so an insertion of 3 at
// counter 0 gives 3. Taking the maximum makes the result independent of the order in which the
// operations are listed.
VersionVector version_of(const std::vector<Op>& ops) {
  VersionVector vv;
  for (const Op& op : ops)
    vv.insert(op.id.peer, std::max(vv.get_clamped(op.id.peer),
                                   op.id.counter + static_cast<common::Counter>(op.len)));
  return vv;
}

// Each operation applied after a checkout to its version.
void replay_into(Tracker& t, const std::vector<Op>& ops, const std::vector<std::size_t>& order) {
  // ASSERT_TRUE in a void helper returns from the helper alone. After a refused operation the
  // calling test goes on, with the failure recorded and the final checkout skipped.
  for (const std::size_t i : order) {
    // An operation's position means something only in the version its author saw, so that version
    // is shown first. Without this checkout, position 2 could count elements typed concurrently by
    // another peer.
    t._checkout(ops[i].deps, false);
    ASSERT_TRUE(apply_op(t, ops[i])) << ops[i].describe();
  }
  // The last operation may have been applied in a version that lacks its concurrent siblings. This
  // checkout brings back everything, so that all replay orders are compared at the same version.
  t._checkout(version_of(ops), false);
}

// Turns the visible sequence into keys: tN is text element N, bN is placeholder element N, and
// mC@P is the anchor of the move with counter C by peer P. Of the placeholder, base_len elements
// take part. Each call also checks the tracker's own consistency, so calling it between steps
// tests more than the string.
std::string shown(const Tracker& t, std::uint32_t base_len = 0) {
  std::optional<std::string> fault;
  const std::string out = to_string(keys_of(view_of(t, base_len, fault)));
  // The fault is dereferenced only when the expectation fails, because gtest evaluates the
  // streamed message on that branch alone. An empty optional is therefore not read here.
  EXPECT_FALSE(fault) << *fault;
  EXPECT_FALSE(tracker_fault(t)) << *tracker_fault(t);
  return out;
}

// The sequence of every causal order of `ops` (listed in a causal order),
// which must be one.
std::string every_order(const std::vector<Op>& ops) {
  // Walks all permutations of the operations, which is 24 replays at most for four of them, and
  // skips the ones that break causality. The cost grows with the factorial, so cases should stay
  // this small.
  std::vector<std::size_t> order(ops.size());
  // std::next_permutation reaches every order only when it starts from the sorted one, hence the
  // ascending indices.
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::optional<std::string> first;
  do {
    VersionVector have;
    bool causal = true;
    for (const std::size_t i : order) {
      for (const auto& [peer, end] : ops[i].deps)
        causal = causal && have.get_clamped(peer) >= end;
      // The operation must start exactly where its peer's earlier ones end. This refuses a gap
      // even if the case's deps forgot to name the peer's own previous operation.
      causal = causal && have.get_clamped(ops[i].id.peer) == ops[i].id.counter;
      have.insert(ops[i].id.peer, ops[i].id.counter + static_cast<common::Counter>(ops[i].len));
    }
    if (!causal)
      continue;
    // A new tracker for each order keeps one replay from profiting from what another has already
    // applied.
    Tracker t = Tracker::new_with_unknown();
    replay_into(t, ops, order);
    const std::string got = shown(t);
    if (!first)
      first = got;
    // The first causal order sets the reference and later ones are held to it. The caller then
    // compares that one string with the expected sequence, so both agreement and the actual result
    // are tested.
    EXPECT_EQ(got, *first) << "in another order";
  } while (std::next_permutation(order.begin(), order.end()));
  return first.value_or("");
}

// Expected sequences name elements by their text index, which here also tells who typed them. In
// the first case peer 2 types t0 and peer 1 types t1, both at position 0 with nothing before them,
// so the smaller peer's t1 comes first.
TEST(TrackerPlacement, ConcurrentInsertionsLandInOneOrder) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    std::string sequence;
  };
  // In the move case peer 2 takes t0 out of t0 t1 t2 and puts its anchor at 1 of what remains,
  // between t1 and t2. Peer 3 puts t3 in the same gap, so peer 2's anchor goes first. In the last
  // case peer 2 still sees t1: it puts t3 after it and t4 before it, and their order survives t1's
  // deletion, giving t0 t4 t3 t2.
  const Case cases[] = {
      {"the same origins: the smaller peer first",
       {ins(2, 0, 0, 0, 0, 1, {}), ins(1, 0, 0, 0, 1, 1, {})},
       "[t1 t0]"},
      {"the same origins, peers above 2^63 compare unsigned",
       {ins(0x8000'0000'0000'0001ULL, 0, 0, 0, 0, 1, {}), ins(7, 0, 0, 0, 1, 1, {})},
       "[t1 t0]"},
      {"two runs of two typed one after the other never interleave",
       {ins(1, 0, 0, 0, 0, 1, {}), ins(1, 1, 1, 1, 1, 1, {{1, 1}}), ins(2, 0, 0, 0, 2, 1, {}),
        ins(2, 1, 1, 1, 3, 1, {{2, 1}})},
       "[t0 t1 t2 t3]"},
      {"the same, the larger peer typing first",
       {ins(2, 0, 0, 0, 0, 1, {}), ins(2, 1, 1, 1, 1, 1, {{2, 1}}), ins(1, 0, 0, 0, 2, 1, {}),
        ins(1, 1, 1, 1, 3, 1, {{1, 1}})},
       "[t2 t3 t0 t1]"},
      {"a larger peer goes after a concurrent run and everything anchored inside it",
       {ins(4, 0, 0, 0, 0, 1, {}), ins(2, 0, 1, 1, 1, 1, {{4, 1}}),
        ins(2, 1, 2, 2, 2, 1, {{4, 1}, {2, 1}}), ins(3, 0, 1, 1, 3, 1, {{4, 1}})},
       "[t0 t1 t2 t3]"},
      {"a smaller peer goes before that run",
       {ins(4, 0, 0, 0, 0, 1, {}), ins(2, 0, 1, 1, 1, 1, {{4, 1}}),
        ins(2, 1, 2, 2, 2, 1, {{4, 1}, {2, 1}}), ins(1, 0, 1, 1, 3, 1, {{4, 1}})},
       "[t0 t3 t1 t2]"},
      // L R typed at once; peer 2 puts X between them, then Y before X; peer
      // 3 or 1 puts Z between L and R. Y's right parent (X) lies before Z's
      // (R): Y is skipped while X decides.
      {"a run whose right parent lies before ours, a larger peer",
       {ins(4, 0, 0, 0, 0, 2, {}), ins(2, 0, 2, 1, 2, 1, {{4, 2}}),
        ins(2, 1, 3, 1, 3, 1, {{4, 2}, {2, 1}}), ins(3, 0, 2, 1, 4, 1, {{4, 2}})},
       "[t0 t3 t2 t4 t1]"},
      {"the same, a smaller peer",
       {ins(4, 0, 0, 0, 0, 2, {}), ins(2, 0, 2, 1, 2, 1, {{4, 2}}),
        ins(2, 1, 3, 1, 3, 1, {{4, 2}, {2, 1}}), ins(1, 0, 2, 1, 4, 1, {{4, 2}})},
       "[t0 t4 t3 t2 t1]"},
      {"a move's anchor lands as an insertion would",
       {ins(1, 0, 0, 0, 0, 3, {}), mov(2, 0, 3, 0, 1, {1, 0}, {{1, 3}}),
        ins(3, 0, 3, 2, 3, 1, {{1, 3}})},
       "[t1 m0@2 t3 t2]"},
      {"insertions next to a concurrently deleted element keep their place",
       {ins(1, 0, 0, 0, 0, 3, {}), del(1, 3, 3, 1, 1, {1, 1}, false, {{1, 3}}),
        ins(2, 0, 3, 2, 3, 1, {{1, 3}}), ins(2, 1, 4, 1, 4, 1, {{1, 3}, {2, 1}})},
       "[t0 t4 t3 t2]"},
  };
  // The case of two runs with two operations each has 6 causal orders among its 24 permutations,
  // since each peer's own pair must stay in sequence.
  for (const Case& c : cases)
    EXPECT_EQ(every_order(c.ops), c.sequence) << c.what;
}

// A rope without an id index, for the cases that never meet a future
// element.
const FindLeaf kNoLookups = [](ID id) -> btree::LeafIndex {
  // ADD_FAILURE records the failure without leaving the lambda, so a default leaf index is still
  // returned to the rope.
  ADD_FAILURE() << "looked up " << common::to_string(id);
  return {};
};

// The span covers counters 0 to len - 1 of its peer and text from text up to, not including, text
// + len. Each peer should be used once per rope, since a second span of the same peer would repeat
// these ids.
FugueSpan span_of(common::PeerID peer, std::uint32_t text, std::uint32_t len) {
  FugueSpan s;
  s.id = {peer, 0, 0};
  s.real_id = common::CompactId::try_from(ID{peer, 0});
  s.content = RichtextChunk::text(text, text + len);
  return s;
}

// The rope is built bare, without the placeholder a tracker starts with. That is what lets an
// origin be absent at either end.
TEST(TrackerRope, OriginsAtTheEnds) {
  CrdtRope rope;
  const RopeInsert first = rope.insert(0, span_of(1, 0, 3), kNoLookups);
  EXPECT_FALSE(first.content.origin_left);
  EXPECT_FALSE(first.content.origin_right);
  // Position 3 equals the rope's length, so the left origin is the last element of the first span,
  // counter 2 of peer 1, and there is no element to the right.
  const RopeInsert at_end = rope.insert(3, span_of(2, 10, 2), kNoLookups);
  EXPECT_EQ(at_end.content.origin_left, common::CompactId::try_from(ID{1, 2}));
  EXPECT_FALSE(at_end.content.origin_right);
  const RopeInsert at_start = rope.insert(0, span_of(3, 20, 1), kNoLookups);
  EXPECT_FALSE(at_start.content.origin_left);
  EXPECT_EQ(at_start.content.origin_right, common::CompactId::try_from(ID{1, 0}));
  // The rope now holds 3:0, then 1:0 1:1 1:2, then 2:0 2:1, written as peer:counter. Position 2
  // falls between 1:0 and 1:1, inside one span, so that span has to be split and both origins come
  // from it.
  const RopeInsert inside = rope.insert(2, span_of(4, 30, 1), kNoLookups);
  EXPECT_EQ(inside.content.origin_left, common::CompactId::try_from(ID{1, 0}));
  EXPECT_EQ(inside.content.origin_right, common::CompactId::try_from(ID{1, 1}));
  EXPECT_TRUE(inside.split.has_value());
  EXPECT_EQ(rope.len(), 7u);
}

// Position 3 is at once the end of the first span and the start of the second. The two finders
// differ in which side they pick, and found tells whether the cursor stands on an element or
// merely at a span's end.
TEST(TrackerRope, FindersAtBoundariesAndInactiveSpans) {
  CrdtRope rope;
  rope.insert(0, span_of(1, 0, 3), kNoLookups);
  rope.insert(3, span_of(2, 10, 4), kNoLookups);
  // The spans come from different peers and stay separate leaves, so the test can name a leaf for
  // each side of the boundary.
  const btree::LeafIndex first = *rope.tree().first_leaf();
  const btree::LeafIndex second = rope.tree().next_elem(first)->leaf;
  const auto left = rope.tree().query_with_finder_return(ActiveLenQueryPreferLeft(3)).first;
  EXPECT_EQ(left->cursor, (btree::Cursor{first, 3}));
  EXPECT_FALSE(left->found);
  const auto right = rope.tree().query_with_finder_return(ActiveLenQueryPreferRight(3)).first;
  EXPECT_EQ(right->cursor, (btree::Cursor{second, 0}));
  EXPECT_TRUE(right->found);
  // The first span stays in the tree with no active length. The query for position 0 afterwards
  // still stops at it instead of passing on to the second span.
  rope.delete_range({1, 0}, 0, 3, false, [](const FugueSpan&) {});
  const auto deleted = rope.tree().query_with_finder_return(ActiveLenQueryPreferLeft(0)).first;
  EXPECT_EQ(deleted->cursor, (btree::Cursor{first, 0}));
  EXPECT_TRUE(deleted->found);
  // Only peer 2's four elements are active now. Position 0 has all 4 ahead of it, position 2 has
  // the 2 left from counter 2 on, and position 4 is past the end.
  EXPECT_EQ(rope.active_real_span_at(0), (std::pair{ID{2, 0}, 4u}));
  EXPECT_EQ(rope.active_real_span_at(2), (std::pair{ID{2, 2}, 2u}));
  EXPECT_EQ(rope.active_real_span_at(4), std::nullopt);
}

TEST(TrackerRope, ARangeDeletionPassesOverDeletedAndFutureElements) {
  // a b c d e f; peer 1 deletes c; peer 2, not seeing that, puts X between d
  // and e; peer 1, not seeing X, deletes b d e.
  const std::vector<Op> ops = {
      ins(1, 0, 0, 0, 0, 6, {}), del(1, 6, 6, 2, 1, {1, 2}, false, {{1, 6}}),
      ins(2, 0, 6, 4, 6, 1, {{1, 6}}), del(1, 7, 7, 1, 3, {1, 1}, false, {{1, 7}})};
  Tracker t = Tracker::new_with_unknown();
  // Peer 1's second deletion sees a b d e f and removes three from position 1, so b d e. The range
  // crosses c, already deleted, and X, which is future there. Neither may use up one of the three
  // or have its count raised.
  replay_into(t, ops, {0, 1, 2, 3});
  EXPECT_EQ(shown(t), "[t0 t6 t5]");
  std::vector<std::int16_t> counts;
  auto walk = t.rope().tree().iter();
  // Deletions cut the insertion into several spans, so the counts are spread out per element. That
  // keeps the expectation independent of where the cuts fall. The placeholder's spans are passed
  // over.
  while (auto e = walk.next())
    if (e->id.peer != kPlaceholderPeer)
      for (std::size_t k = 0; k < e->rle_len(); ++k)
        counts.push_back(e->status.delete_times);
  // a b c d X e f
  EXPECT_EQ(counts, (std::vector<std::int16_t>{0, 1, 1, 1, 0, 1, 0}));
  // The first insertion comes first and peer 1's deletions keep their order, while X can go in at
  // three places. So three causal orders are compared.
  EXPECT_EQ(every_order(ops), "[t0 t6 t5]");
}

TEST(TrackerRope, DeletionsNamePlaceholderContent) {
  struct Case {
    bool reverse;
    common::CounterSpan fragment;  // the placeholder ids the deletion's fragment names
  };
  // A reversed deletion is three single ones from the highest position down:
  // the names still ascend with the positions, the fragment runs backwards.
  for (const Case& c : {Case{false, {2, 5}}, Case{true, {4, 1}}}) {
    Tracker t = Tracker::new_with_unknown();
    // No insertion ever gave these elements ids, so the deletion brings names for them: positions
    // 2, 3 and 4 become counters 10, 11 and 12 of the base peer.
    ASSERT_TRUE(t.delete_range({1, 0}, {kBasePeer, 10}, 2, 3, c.reverse));
    EXPECT_EQ(shown(t, 7), "[b0 b1 b5 b6]");
    // The id index keeps the placeholder's own ids for the deletion, not the names from its
    // target. Forward these are 2, 3, 4, written {2, 5}; reversed they are 4, 3, 2, written {4,
    // 1}, with the end exclusive in both directions.
    const std::span<const Fragment> frags = t.id_to_cursor().fragments(1);
    ASSERT_EQ(frags.size(), 1u);
    EXPECT_EQ(std::get<common::IdSpan>(frags[0].cursor.variant()),
              (common::IdSpan{kPlaceholderPeer, c.fragment}));
    // Going back over the deletion must restore three unknown elements under the names it gave.
    // The lamport is absent because a target carries only peer and counter.
    const std::vector<CrdtRopeDelta> back = t.diff({{1, 3}}, {});
    EXPECT_EQ(back, (std::vector<CrdtRopeDelta>{
                        CrdtRopeRetain{2},
                        CrdtRopeInsert{RichtextChunk::unknown(3), {kBasePeer, 10}, std::nullopt}}))
        << "reverse " << c.reverse;
  }
}

TEST(TrackerRope, ASecondStatusLeavesTheFirstVersion) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 5)));
  ASSERT_TRUE(t.delete_range({1, 5}, {1, 1}, 1, 2, false));
  // After the deletion the sequence is t0 t3 t4, so position 3 is its end. The insertion takes
  // counters 7 and 8, which makes {1, 9} the version with everything.
  ASSERT_TRUE(t.insert({1, 7, 7}, 3, RichtextChunk::text(5, 7)));
  t._checkout({{1, 5}}, false);
  const std::uint32_t len = t.rope().len();
  // With true as second argument the checkout writes only the second set of statuses. Length,
  // current version and visible sequence must therefore stay those of {1, 5}.
  t._checkout({{1, 9}}, true);
  EXPECT_EQ(t.rope().len(), len);
  EXPECT_EQ(t.current_vv(), (VersionVector{{1, 5}}));
  EXPECT_EQ(shown(t), "[t0 t1 t2 t3 t4]");
  // Read from {1, 5} to {1, 9}: t0 stays, t1 and t2 go, t3 and t4 stay, and two new elements
  // follow.
  EXPECT_EQ(t.rope().get_diff(),
            (std::vector<CrdtRopeDelta>{CrdtRopeRetain{1}, CrdtRopeDeleteItem{2}, CrdtRopeRetain{2},
                                        CrdtRopeInsert{RichtextChunk::text(5, 7), {1, 7}, 7}}));
  // The count is of spans, not elements: the deleted t1 t2 is one and the inserted pair the other,
  // although four elements change.
  EXPECT_EQ(t.rope().tree().root_cache().changed_num, 2);
  // Setting the second statuses to the version already shown must clear the earlier marks, or the
  // next difference would still report them.
  t._checkout({{1, 5}}, true);
  EXPECT_TRUE(t.rope().get_diff().empty());
}

TEST(TrackerRope, WhatComesAndGoesWithinTheTargetIsNoDifference) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 3)));
  ASSERT_TRUE(t.insert({2, 3, 0}, 1, RichtextChunk::text(3, 4)));
  // Peer 2 deletes its own element, so that element is future in the starting version and deleted
  // in the target. It is visible in neither, and a difference made from each status alone would
  // report it wrongly.
  ASSERT_TRUE(t.delete_range({2, 1}, {2, 0}, 1, 1, false));
  EXPECT_TRUE(t.diff({{1, 3}}, {{1, 3}, {2, 2}}).empty());
  EXPECT_TRUE(t.diff({{1, 3}}, {{1, 3}}).empty());
}

TEST(TrackerVersions, OperationsAppliedAgainOnlyComeBack) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 3)));
  const std::size_t leaves = t.rope().tree().leaves().size();
  // Going back to the empty version turns the three elements into future ones but keeps them in
  // the tree. The tracker still remembers their counters as applied.
  t._checkout({}, false);
  EXPECT_EQ(shown(t), "[]");
  // Since counters 0 to 2 were applied before, the same call has only to show them again. The leaf
  // count and the length checked below would both grow if it put in a second copy.
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 3)));
  EXPECT_EQ(shown(t), "[t0 t1 t2]");
  EXPECT_EQ(t.rope().tree().leaves().size(), leaves);
  EXPECT_EQ(t.rope().len(), kPlaceholderLen + 3);
  EXPECT_EQ(t.current_vv(), (VersionVector{{1, 3}}));
}

TEST(TrackerVersions, AnInsertionAppliedInPartInsertsTheRest) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 2)));
  t._checkout({}, false);
  // Counters 0 and 1 are known and merely return, while 2 to 4 are new and bring text 2 up to 5.
  // Both the applied and the current version must end at 5, not at the 2 of the first call.
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 5)));
  EXPECT_EQ(shown(t), "[t0 t1 t2 t3 t4]");
  EXPECT_EQ(t.applied_vv(), (VersionVector{{1, 5}}));
  EXPECT_EQ(t.current_vv(), (VersionVector{{1, 5}}));
  // One span: the rest went in at pos + 2 with counter and lamport + 2.
  const FugueSpan& first = t.rope().elem(*t.rope().tree().first_leaf());
  EXPECT_EQ(first.content, RichtextChunk::text(0, 5));
  EXPECT_EQ(first.id, (IdFull{1, 0, 0}));
}

TEST(TrackerVersions, ADeletionAppliedInPartDeletesTheRest) {
  struct Case {
    bool reverse;
    // This is the lower position of the two. For the reversed case, atom 0 takes 7 and atom 1
    // takes 6, so the call starts at 6 with the name at 6.
    std::size_t first_pos;  // the two atoms applied first
    ID first_target;
  };
  // Forward: atoms 0 and 1 delete positions 3 and 4; the rest start at the
  // third target. Reversed: atoms 0 and 1 delete positions 7 and 6; the rest
  // still start at the first target.
  for (const Case& c : {Case{false, 3, {kBasePeer, 3}}, Case{true, 6, {kBasePeer, 6}}}) {
    Tracker t = Tracker::new_with_unknown();
    ASSERT_TRUE(t.delete_range({2, 0}, c.first_target, c.first_pos, 2, c.reverse));
    // The whole deletion overlaps the first call by two atoms. Forward, what stood at 5 has moved
    // down to 3, so the remaining three start there with names 5 to 7. Reversed, the remaining
    // three are still at 3 to 5 with names 3 to 5. Both leave b0 b1 b2 b8 b9.
    ASSERT_TRUE(t.delete_range({2, 0}, {kBasePeer, 3}, 3, 5, c.reverse));
    EXPECT_EQ(shown(t, 10), "[b0 b1 b2 b8 b9]") << "reverse " << c.reverse;
    EXPECT_EQ(t.applied_vv(), (VersionVector{{2, 5}}));
    // The five come back under the names the deletions gave them.
    const std::vector<CrdtRopeDelta> back = t.diff({{2, 5}}, {});
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.front(), CrdtRopeDelta(CrdtRopeRetain{3}));
    std::vector<ID> names;
    // The number of inserted pieces is not fixed, so the names are spread into one list per
    // element. The loop starts after the retain, and std::get throws if any later piece is not an
    // insertion.
    for (std::size_t i = 1; i < back.size(); ++i) {
      const auto& item = std::get<CrdtRopeInsert>(back[i]);
      EXPECT_TRUE(item.chunk.is_unknown());
      EXPECT_FALSE(item.lamport);
      for (std::uint32_t k = 0; k < item.chunk.len(); ++k)
        names.push_back({item.id.peer, item.id.counter + static_cast<common::Counter>(k)});
    }
    EXPECT_EQ(names,
              (std::vector<ID>{
                  {kBasePeer, 3}, {kBasePeer, 4}, {kBasePeer, 5}, {kBasePeer, 6}, {kBasePeer, 7}}))
        << "reverse " << c.reverse;
  }
}

TEST(TrackerVersions, CheckoutsUndoAndRedoDeletions) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 5)));
  ASSERT_TRUE(t.delete_range({1, 5}, {1, 1}, 1, 2, false));
  EXPECT_EQ(shown(t), "[t0 t3 t4]");
  // The deletion took counters 5 and 6, so {1, 5} is just before it. Its elements must return with
  // a delete count of 0, not just look visible.
  t._checkout({{1, 5}}, false);
  EXPECT_EQ(shown(t), "[t0 t1 t2 t3 t4]");
  auto walk = t.rope().tree().iter();
  while (auto e = walk.next())
    EXPECT_EQ(e->status.delete_times, 0) << to_debug_string(*e);
  // This version lies inside the deletion: counter 5 has removed t1, while counter 6, which
  // removes t2, has not happened yet.
  t._checkout({{1, 6}}, false);
  EXPECT_EQ(shown(t), "[t0 t2 t3 t4]");
  t._checkout({{1, 7}}, false);
  EXPECT_EQ(shown(t), "[t0 t3 t4]");
  // Here the insertion itself is cut. Elements t3 and t4 become future, and the later deletion of
  // t1 and t2 is undone as well.
  t._checkout({{1, 3}}, false);
  EXPECT_EQ(shown(t), "[t0 t1 t2]");
}

TEST(TrackerVersions, ADifferenceCutsASpanOnlyWhereItsStatusesComeToDiffer) {
  // One insertion of 600 elements: one span, three fragments of the id
  // index. Pieces of a span that carry second statuses stay apart.
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 600)));
  // Confirms that the one span really spans several index fragments. Otherwise the leaf counts
  // below would not show that fragment borders leave spans uncut.
  ASSERT_EQ(t.id_to_cursor().fragments(1).size(), 3u);
  const std::size_t leaves = t.rope().tree().leaves().size();
  struct Step {
    VersionVector from;
    VersionVector to;
    std::vector<CrdtRopeDelta> want;
    // Counted against the leaves before the first step. All steps run on one tracker, so cuts add
    // up.
    std::size_t new_leaves;
  };
  // The first two steps change the whole span and cut nothing. The third cuts at 300 and the
  // fourth at 100, hence 1 and then 2 more leaves. The cut at 300 is still there in the fourth
  // step, so its insertion comes out as 100 to 300 and 300 to 600.
  const std::vector<Step> steps = {
      {{{1, 600}}, {}, {CrdtRopeDeleteItem{600}}, 0},
      {{}, {{1, 600}}, {CrdtRopeInsert{RichtextChunk::text(0, 600), {1, 0}, 0}}, 0},
      {{{1, 600}}, {{1, 300}}, {CrdtRopeRetain{300}, CrdtRopeDeleteItem{300}}, 1},
      {{{1, 100}},
       {{1, 600}},
       {CrdtRopeRetain{100}, CrdtRopeInsert{RichtextChunk::text(100, 300), {1, 100}, 100},
        CrdtRopeInsert{RichtextChunk::text(300, 600), {1, 300}, 300}},
       2},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(t.diff(step.from, step.to), step.want)
        << to_debug_string(step.from) << " -> " << to_debug_string(step.to);
    EXPECT_EQ(t.rope().tree().leaves().size(), leaves + step.new_leaves)
        << to_debug_string(step.from) << " -> " << to_debug_string(step.to);
    EXPECT_FALSE(tracker_fault(t)) << *tracker_fault(t);
  }
}

// Deletions are counted because a plain flag could not be undone one at a time: taking back peer
// 3's deletion has to leave t1 hidden, since peer 2's still holds.
TEST(TrackerVersions, ConcurrentDeletionsOfOneElementCountTwice) {
  const std::vector<Op> ops = {ins(1, 0, 0, 0, 0, 3, {}),
                               del(2, 0, 3, 1, 1, {1, 1}, false, {{1, 3}}),
                               del(3, 0, 3, 1, 1, {1, 1}, false, {{1, 3}})};
  Tracker t = Tracker::new_with_unknown();
  replay_into(t, ops, {0, 1, 2});
  const auto count_of_t1 = [&t] {
    auto walk = t.rope().tree().iter();
    while (auto e = walk.next())
      if (e->content.is_text() && e->content.start() <= 1 && 1 < e->content.end())
        return e->status.delete_times;
    // The type is spelled out because a lambda with two return statements needs the same deduced
    // type from both. The value marks that no span contains t1.
    return std::int16_t{-1};
  };
  EXPECT_EQ(count_of_t1(), 2);
  t._checkout({{1, 3}, {2, 1}}, false);
  EXPECT_EQ(count_of_t1(), 1);
  EXPECT_EQ(shown(t), "[t0 t2]");
  t._checkout({{1, 3}}, false);
  EXPECT_EQ(shown(t), "[t0 t1 t2]");
}

TEST(TrackerVersions, AMoveAndACheckoutBeforeIt) {
  Tracker t = Tracker::new_with_unknown();
  ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 4)));
  // The destination counts in the sequence without the moved element: t0 leaves t1 t2 t3, and
  // position 2 there is just before t3.
  ASSERT_TRUE(t.move_item({2, 4, 0}, {1, 0}, 0, 2));
  EXPECT_EQ(shown(t), "[t1 t2 m0@2 t3]");
  // The anchor's leaf is remembered so that the test can show that the checkout keeps the anchor
  // in the tree and only marks it future.
  const std::optional<btree::LeafIndex> anchor = t.id_to_cursor().get_insert({2, 0});
  ASSERT_TRUE(anchor);
  t._checkout({{1, 4}}, false);
  EXPECT_EQ(shown(t), "[t0 t1 t2 t3]");
  EXPECT_TRUE(t.rope().elem(*anchor).status.future);
  EXPECT_EQ(t.diff({{1, 4}}, {{1, 4}, {2, 1}}),
            (std::vector<CrdtRopeDelta>{CrdtRopeDeleteItem{1}, CrdtRopeRetain{2},
                                        CrdtRopeInsert{RichtextChunk::move_anchor(), {2, 0}, 4}}));
  // Moving the moved element again deletes its anchor.
  t._checkout({{1, 4}, {2, 1}}, false);
  ASSERT_TRUE(t.move_item({3, 5, 0}, {2, 0}, 2, 0));
  EXPECT_EQ(shown(t), "[m0@3 t1 t2 t3]");
  // Undoes both moves at once. Peer 2's anchor is then both future and no longer deleted, and the
  // versions below replay the two moves one at a time from that state.
  t._checkout({{1, 4}}, false);
  EXPECT_EQ(shown(t), "[t0 t1 t2 t3]");
  t._checkout({{1, 4}, {2, 1}}, false);
  EXPECT_EQ(shown(t), "[t1 t2 m0@2 t3]");
  t._checkout({{1, 4}, {2, 1}, {3, 1}}, false);
  EXPECT_EQ(shown(t), "[m0@3 t1 t2 t3]");
}

TEST(TrackerVersions, DifferencesOfOneInsertion) {
  // Covers an insertion at the start, inside the existing span and at its end. Nothing is retained
  // at the start, and the elements after the insertion are not reported either.
  for (const std::size_t p : {0u, 2u, 5u}) {
    Tracker t = Tracker::new_with_unknown();
    ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 5)));
    ASSERT_TRUE(t.insert({2, 5, 0}, p, RichtextChunk::text(5, 8)));
    std::vector<CrdtRopeDelta> want;
    if (p > 0)
      want.push_back(CrdtRopeRetain{static_cast<std::uint32_t>(p)});
    want.push_back(CrdtRopeInsert{RichtextChunk::text(5, 8), {2, 0}, 5});
    EXPECT_EQ(t.diff({{1, 5}}, {{1, 5}, {2, 3}}), want) << p;
    EXPECT_TRUE(t.diff({{1, 5}, {2, 3}}, {{1, 5}, {2, 3}}).empty());
    EXPECT_EQ(t.diff({{1, 5}, {2, 3}}, {{1, 5}}),
              (p > 0 ? std::vector<CrdtRopeDelta>{CrdtRopeRetain{static_cast<std::uint32_t>(p)},
                                                  CrdtRopeDeleteItem{3}}
                     : std::vector<CrdtRopeDelta>{CrdtRopeDeleteItem{3}}));
  }
}

TEST(TrackerVersions, ADifferenceIsTheSameWhicheverVersionTheTrackerShows) {
  // Peer 2 deletes t2..t4 while peer 3 types two after t5, then deletes t0.
  const std::vector<Op> ops = {
      ins(1, 0, 0, 0, 0, 8, {}), del(2, 0, 8, 2, 3, {1, 2}, false, {{1, 8}}),
      ins(3, 0, 8, 6, 8, 2, {{1, 8}}), del(3, 2, 10, 0, 1, {1, 0}, false, {{1, 8}, {3, 2}})};
  // The last version stops between peer 3's insertion and its deletion of t0, so some pairs differ
  // only by that single deletion.
  const std::vector<VersionVector> versions = {
      {{1, 8}}, {{1, 8}, {2, 3}}, {{1, 8}, {3, 3}}, {{1, 8}, {2, 3}, {3, 3}}, {{1, 8}, {3, 2}}};
  // Checkouts and differences cut spans and rewrite statuses, so each measurement gets a tracker
  // replayed from scratch.
  auto fresh = [&] {
    Tracker t = Tracker::new_with_unknown();
    replay_into(t, ops, {0, 1, 2, 3});
    return t;
  };
  for (const VersionVector& from : versions) {
    for (const VersionVector& to : versions) {
      // Shown `from` first, the statuses show `from` and the second ones `to`.
      Tracker reference = fresh();
      reference._checkout(from, false);
      const std::vector<CrdtRopeDelta> want = reference.diff(from, to);
      // Each of the 25 pairs is asked from each of the 5 shown versions. An answer that leaned on
      // the statuses left from before would differ from the reference.
      for (const VersionVector& before : versions) {
        Tracker t = fresh();
        t._checkout(before, false);
        const std::string shown_before = shown(t);
        EXPECT_EQ(t.diff(from, to), want) << to_debug_string(from) << " -> " << to_debug_string(to)
                                          << " shown " << to_debug_string(before);
        // The visible sequence is promised to survive only when the tracker already shows one side
        // of the difference. For other versions the test demands nothing of it.
        if (before == from || before == to)
          EXPECT_EQ(shown(t), shown_before) << to_debug_string(before);
      }
    }
  }
}

TEST(TrackerVersions, ThePlaceholderPeerIsNoPartOfAVersion) {
  Tracker t = Tracker::new_with_unknown();
  // The placeholder's ids are internal and come from no operation. Asking for them must neither
  // enter the current version nor hide part of the placeholder.
  t._checkout({{kPlaceholderPeer, 5}}, false);
  EXPECT_TRUE(t.current_vv().empty());
  t._checkout({}, false);
  EXPECT_EQ(shown(t, 3), "[b0 b1 b2]");
  EXPECT_EQ(t.rope().len(), kPlaceholderLen);
}

// Operations only malformed input makes are refused, and the tracker stays
// as it was.
TEST(TrackerVersions, MalformedOperationsAreRefused) {
  using Kind = std::size_t;
  // Errors are compared by the index of their variant, so the two samples are built for their kind
  // alone and their contents do not matter.
  const Kind corrupted =
      common::DorvError(common::DorvError::DecodeDataCorruptionError{}).variant().index();
  const Kind out_of_bound =
      common::DorvError(common::DorvError::OutOfBound{0, 0, ""}).variant().index();
  // The placeholder plus the three elements every case starts with. An insertion at len itself
  // would be at the end, so the first position past it is len + 1.
  const std::size_t len = kPlaceholderLen + 3;
  struct Case {
    const char* what;
    std::function<std::expected<void, common::DorvError>(Tracker&)> op;
    Kind error;
  };
  // Counter 0x7FFF'FFFF is the largest signed 32-bit value and has no compact form. An operation
  // of 2 from 0x7FFF'FFFE would reach it. A move to len is already too far, since without the
  // moved element only len - 1 elements remain.
  const Case cases[] = {
      {"an insertion past the end",
       [&](Tracker& t) {
         return t.insert({2, 0, 0}, len + 1, RichtextChunk::text(10, 11));
       },
       out_of_bound},
      {"an insertion whose last counter has no compact form",
       [](Tracker& t) {
         return t.insert({2, 0, 0x7FFF'FFFE}, 0, RichtextChunk::text(10, 12));
       },
       corrupted},
      {"an insertion by the placeholder's peer",
       [](Tracker& t) {
         return t.insert({kPlaceholderPeer, 0, 7}, 0, RichtextChunk::text(10, 11));
       },
       corrupted},
      {"a deletion past the end",
       [&](Tracker& t) {
         return t.delete_range({2, 0}, {1, 0}, len - 1, 2, false);
       },
       out_of_bound},
      {"a deletion naming a target without a compact form",
       [](Tracker& t) {
         return t.delete_range({2, 0}, {1, 0x7FFF'FFFF}, 0, 1, false);
       },
       corrupted},
      {"a deletion whose counters run out",
       [](Tracker& t) {
         return t.delete_range({2, 0x7FFF'FFFE}, {1, 0}, 0, 2, true);
       },
       corrupted},
      {"a move from past the end",
       [&](Tracker& t) {
         return t.move_item({2, 0, 0}, {1, 0}, len, 0);
       },
       out_of_bound},
      {"a move to past the end",
       [&](Tracker& t) {
         return t.move_item({2, 0, 0}, {1, 0}, 0, len);
       },
       out_of_bound},
      {"a move naming a target without a compact form",
       [](Tracker& t) {
         return t.move_item({2, 0, 0}, {1, 0x7FFF'FFFF}, 0, 1);
       },
       corrupted},
  };
  for (const Case& c : cases) {
    Tracker t = Tracker::new_with_unknown();
    ASSERT_TRUE(t.insert({1, 0, 0}, 0, RichtextChunk::text(0, 3)));
    // The sequence, both versions and the length are all compared afterwards. A move that deleted
    // its source before finding its destination out of range would show up in these checks.
    const std::string before = shown(t, 2);
    const std::expected<void, common::DorvError> got = c.op(t);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().variant().index(), c.error) << c.what << ": " << got.error().message();
    EXPECT_EQ(shown(t, 2), before) << c.what;
    EXPECT_EQ(t.applied_vv(), (VersionVector{{1, 3}})) << c.what;
    EXPECT_EQ(t.current_vv(), (VersionVector{{1, 3}})) << c.what;
    EXPECT_EQ(t.rope().len(), len) << c.what;
  }
}

}  // namespace
}  // namespace dorv::internal::tracker::test
