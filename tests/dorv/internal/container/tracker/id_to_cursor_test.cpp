// The id index and its insert sets: fragment joining and cutting, lookups,
// iteration over spans of operations, and the pieces of a set against a
// model that keeps one leaf per id.
#include <gtest/gtest.h>

#include <random>

#include "dorv/internal/container/richtext/tracker/id_to_cursor.h"

namespace dorv::internal::tracker {
namespace {

using common::ID;
using common::IdSpan;
using id_to_cursor::Cursor;

// Every index has the same generation, so two leaves differ only by slot.
btree::LeafIndex leaf(std::uint32_t slot) {
  return btree::LeafIndex{thunderdome::Index{slot, thunderdome::Generation::first()}};
}

IdSpan span(common::PeerID peer, common::Counter start, common::Counter end) {
  return {peer, {start, end}};
}

// Gives the first counter and the length of each fragment of a peer, in stored order; what the
// fragment holds is not compared.
std::vector<std::pair<common::Counter, std::uint32_t>> shape(const IdToCursor& index,
                                                             common::PeerID peer) {
  std::vector<std::pair<common::Counter, std::uint32_t>> out;
  for (const Fragment& f : index.fragments(peer))
    out.emplace_back(f.counter, f.cursor.rle_len());
  return out;
}

// The fragment must hold insertions, since std::get throws on another alternative.
std::vector<Insert> pieces(const IdToCursor& index, common::PeerID peer, std::size_t fragment) {
  return std::get<InsertSet>(index.fragments(peer)[fragment].cursor.variant()).pieces();
}

// What iterating a span yields, in a comparable form.
std::vector<std::string> walk(const IdToCursor& index, IdSpan s) {
  // Insertions start with "I" and show leaf and ids, deletions with "D" and show only their
  // targets, and moves with "M" and show source, leaf and own id. Comparing the lists therefore
  // checks order as well as content.
  std::vector<std::string> out;
  index.iter(s, [&out](const IterCursor& c) {
    if (const auto* i = std::get_if<IterCursor::Insert>(&c.v))
      out.push_back("I " + btree::to_debug_string(i->leaf) + " " +
                    common::to_debug_string(i->id_span));
    else if (const auto* d = std::get_if<IterCursor::Delete>(&c.v))
      out.push_back("D " + common::to_debug_string(d->targets));
    else {
      const auto& m = std::get<IterCursor::Move>(c.v);
      out.push_back("M " + common::to_string(m.from) + " " + btree::to_debug_string(m.to) + " " +
                    common::to_string(m.id));
    }
  });
  return out;
}

TEST(TrackerIdToCursor, LongRunsAreCutIntoFragmentsOf256) {
  IdToCursor index;
  // The run is cut from its start: 40 + 256 = 296, 296 + 256 = 552, and 600 - 512 = 88 elements
  // remain.
  index.insert(1, 40, Cursor::inserted(leaf(3), 600));
  using F = std::pair<common::Counter, std::uint32_t>;
  EXPECT_EQ(shape(index, 1), (std::vector<F>{{40, 256}, {296, 256}, {552, 88}}));
  for (std::size_t f = 0; f < 3; ++f)
    EXPECT_EQ(pieces(index, 1, f).front().leaf, leaf(3));
  // Exactly 256 stays one fragment.
  index.insert(2, 0, Cursor::inserted(leaf(4), 256));
  EXPECT_EQ(shape(index, 2), (std::vector<F>{{0, 256}}));
}

TEST(TrackerIdToCursor, SingleInsertionsIntoOneLeafJoinUpTo255) {
  IdToCursor index;
  // Added one at a time, the insertions grow a fragment to 255 elements, one short of what a
  // single long insertion may fill. Counter 255 then opens the second fragment, which takes the
  // other 45.
  for (common::Counter c = 0; c < 300; ++c)
    index.insert(1, c, Cursor::inserted(leaf(3), 1));
  using F = std::pair<common::Counter, std::uint32_t>;
  EXPECT_EQ(shape(index, 1), (std::vector<F>{{0, 255}, {255, 45}}));
  // Another leaf, a gap in the counters, or a run longer than one start a
  // fragment of their own.
  index.insert(1, 300, Cursor::inserted(leaf(4), 1));
  index.insert(1, 301, Cursor::inserted(leaf(4), 1));
  index.insert(1, 303, Cursor::inserted(leaf(4), 1));
  index.insert(1, 304, Cursor::inserted(leaf(4), 2));
  // Counters 300 and 301 share leaf 4 and join. 303 skips 302, so it starts anew, and 304 follows
  // directly in the same leaf but brings two elements, so it stays apart.
  EXPECT_EQ(shape(index, 1), (std::vector<F>{{0, 255}, {255, 45}, {300, 2}, {303, 1}, {304, 2}}));
}

TEST(TrackerIdToCursor, DeletionsJoinInTheirDirection) {
  IdToCursor index;
  // A target span whose end lies below its start runs backwards: 20..19 is the single id 20. The
  // second deletion has three targets and so uses counters 1 to 3, which is why the next one is at
  // 4. The last would continue 19..18 downwards, but its targets belong to peer 3.
  index.insert(1, 0, Cursor::deleted(span(2, 5, 6)));
  index.insert(1, 1, Cursor::deleted(span(2, 6, 9)));
  index.insert(1, 4, Cursor::deleted(span(2, 20, 19)));
  index.insert(1, 5, Cursor::deleted(span(2, 19, 18)));
  index.insert(1, 6, Cursor::deleted(span(3, 18, 17)));
  using F = std::pair<common::Counter, std::uint32_t>;
  EXPECT_EQ(shape(index, 1), (std::vector<F>{{0, 4}, {4, 2}, {6, 1}}));
  EXPECT_EQ(walk(index, span(1, 0, 7)),
            (std::vector<std::string>{"D " + common::to_debug_string(span(2, 5, 9)),
                                      "D " + common::to_debug_string(span(2, 20, 18)),
                                      "D " + common::to_debug_string(span(3, 18, 17))}));
  // Part of a backwards fragment keeps its direction.
  EXPECT_EQ(walk(index, span(1, 5, 6)),
            (std::vector<std::string>{"D " + common::to_debug_string(span(2, 19, 18))}));
}

TEST(TrackerIdToCursor, LookupsOfInsertsAndMoves) {
  IdToCursor index;
  index.insert(1, 0, Cursor::inserted(leaf(3), 4));
  index.insert(1, 4, Cursor::deleted(span(2, 0, 1)));
  index.insert(1, 5, Cursor::moved(ID{2, 7}, leaf(9)));
  struct Case {
    common::Counter counter;
    std::optional<btree::LeafIndex> leaf;
  };
  // An id that was a move is found at the leaf it moved to, so 5 gives leaf 9. Counters past the
  // last operation, and a peer never inserted, give nullopt.
  const Case cases[] = {
      {0, leaf(3)}, {3, leaf(3)}, {5, leaf(9)}, {6, std::nullopt}, {100, std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(index.get_insert({1, c.counter}), c.leaf) << c.counter;
  EXPECT_EQ(index.get_insert({8, 0}), std::nullopt);
  EXPECT_EQ(walk(index, span(1, 5, 6)),
            (std::vector<std::string>{"M 7@2 " + btree::to_debug_string(leaf(9)) + " 5@1"}));
}

TEST(TrackerIdToCursor, ABackwardsSpanVisitsTheSameOperations) {
  IdToCursor index;
  // The history fills counters 0 to 11: insertions 0..5, deletions 5..8, a move at 8 and
  // insertions 9..12. The update then splits the first run into three pieces, 0..1, 1..3 and 3..5,
  // so the walks also cross piece borders.
  index.insert(1, 0, Cursor::inserted(leaf(3), 5));
  index.insert(1, 5, Cursor::deleted(span(2, 0, 3)));
  index.insert(1, 8, Cursor::moved(ID{2, 7}, leaf(9)));
  index.insert(1, 9, Cursor::inserted(leaf(4), 3));
  index.update_insert(span(1, 1, 3), leaf(6));
  for (const auto& [lo, hi] : std::vector<std::pair<int, int>>{{0, 12}, {2, 10}, {6, 9}, {1, 2}}) {
    // The same ids written backwards go from hi - 1 down to an exclusive lo - 1, so 0..12 becomes
    // 11..-1. Both walks must yield equal lists in equal order.
    EXPECT_EQ(walk(index, span(1, hi - 1, lo - 1)), walk(index, span(1, lo, hi)))
        << lo << ".." << hi;
    // Without this, two empty walks would pass as equal.
    EXPECT_FALSE(walk(index, span(1, lo, hi)).empty());
  }
  // The span starts inside the piece on leaf 6 and ends inside the deletion, so both are trimmed:
  // id 2 alone from the first, and targets 0..2 for counters 5 and 6.
  EXPECT_EQ(
      walk(index, span(1, 2, 7)),
      (std::vector<std::string>{
          "I " + btree::to_debug_string(leaf(6)) + " " + common::to_debug_string(span(1, 2, 3)),
          "I " + btree::to_debug_string(leaf(3)) + " " + common::to_debug_string(span(1, 3, 5)),
          "D " + common::to_debug_string(span(2, 0, 2))}));
}

TEST(TrackerIdToCursor, UpdatesAcrossFragments) {
  IdToCursor index;
  index.insert(1, 0, Cursor::inserted(leaf(3), 600));
  // Fragments begin at 0, 256 and 512, so this range has to change the end of the first and the
  // start of the second. The lookups at 249 and 260 check that neither neighbour moved.
  index.update_insert(span(1, 250, 260), leaf(7));
  EXPECT_EQ(index.get_insert({1, 249}), leaf(3));
  EXPECT_EQ(index.get_insert({1, 250}), leaf(7));
  EXPECT_EQ(index.get_insert({1, 259}), leaf(7));
  EXPECT_EQ(index.get_insert({1, 260}), leaf(3));
  // The batch is not in counter order: 10..11 comes last though it lies in the first fragment, and
  // 511..513 straddles the border at 512. The ranges do not overlap, so each can be checked
  // afterwards against its own leaf.
  const std::pair<IdSpan, btree::LeafIndex> moved[] = {
      {span(1, 0, 2), leaf(8)}, {span(1, 511, 513), leaf(9)}, {span(1, 10, 11), leaf(8)}};
  index.update_insert_batch(moved);
  for (const auto& [s, l] : moved)
    for (common::Counter c = s.counter.start; c < s.counter.end; ++c)
      EXPECT_EQ(index.get_insert({1, c}), l) << c;
  // Range ends are exclusive, so 2 and 513 keep their old leaf.
  EXPECT_EQ(index.get_insert({1, 2}), leaf(3));
  EXPECT_EQ(index.get_insert({1, 513}), leaf(3));
}

TEST(TrackerInsertSet, AMiddleUpdateMakesThreePieces) {
  // Updating 3..6 of ten ids leaves 3 before, 3 changed and 4 after.
  InsertSet set(leaf(1), 10);
  set.update(3, 6, leaf(2));
  EXPECT_EQ(set.pieces(), (std::vector<Insert>{{leaf(1), 3}, {leaf(2), 3}, {leaf(1), 4}}));
  // Neighbours in one leaf stay apart.
  set.update(6, 8, leaf(2));
  EXPECT_EQ(set.pieces(),
            (std::vector<Insert>{{leaf(1), 3}, {leaf(2), 3}, {leaf(2), 2}, {leaf(1), 2}}));
}

TEST(TrackerInsertSet, ManyUpdatesRewriteSetsOfAtMost256) {
  // The first two ranges touch and name the same leaf, which shows whether neighbouring pieces are
  // joined.
  const InsertSetUpdate ranges[] = {{0, 10, leaf(2)}, {10, 20, leaf(2)}, {30, 31, leaf(3)}};
  InsertSet small(leaf(1), 256);
  // At 256 ids the neighbours come out as one piece of 20, and 256 - 31 = 225 ids are left at the
  // end.
  small.update_many(ranges);
  EXPECT_EQ(small.pieces(),
            (std::vector<Insert>{{leaf(2), 20}, {leaf(1), 10}, {leaf(3), 1}, {leaf(1), 225}}));
  InsertSet large(leaf(1), 257);
  // One id more and the two pieces of 10 stay separate; the tail is 257 - 31 = 226.
  large.update_many(ranges);
  EXPECT_EQ(large.pieces(),
            (std::vector<Insert>{
                {leaf(2), 10}, {leaf(2), 10}, {leaf(1), 10}, {leaf(3), 1}, {leaf(1), 226}}));
}

TEST(TrackerInsertSet, ThirtyTwoPiecesMoveIntoATree) {
  InsertSet set(leaf(0), 100);
  // Each update takes one id out of the last piece and adds two pieces, so fifteen of them make 1
  // + 2 * 15 = 31.
  for (std::uint32_t k = 0; k < 15; ++k)
    set.update(2 * k + 1, 2 * k + 2, leaf(k + 1));
  EXPECT_EQ(set.pieces().size(), 31u);
  // This splits the tail again, from 31 pieces to 33, yet the set stays small. Only the next
  // update, which starts from 33, turns it large.
  set.update(40, 41, leaf(50));
  EXPECT_FALSE(set.is_large());
  EXPECT_EQ(set.pieces().size(), 33u);
  set.update(60, 61, leaf(51));
  EXPECT_TRUE(set.is_large());
  // Lookups must survive the change of form, for the newest update, for one made before it and for
  // the untouched tail.
  EXPECT_EQ(set.get_insert(60), leaf(51));
  EXPECT_EQ(set.get_insert(40), leaf(50));
  EXPECT_EQ(set.get_insert(99), leaf(0));
}

// An insert set against one leaf per id, through updates, batches of
// updates, lookups and range walks (long ones, and short ones mostly
// inside one piece), across the small and large forms.
TEST(TrackerInsertSet, RandomUpdatesAgreeWithOneLeafPerId) {
  // Fixed seeds make a run repeatable with the same standard library. The short walks draw from
  // their own generator, so they leave the sequence of updates unchanged.
  std::mt19937 rng(47);
  std::mt19937 short_walks(11);
  // The lengths sit on both sides of 256, where update_many changes how it treats neighbours.
  for (const std::uint32_t len : {1u, 7u, 255u, 256u, 257u, 600u, 3000u}) {
    InsertSet set(leaf(0), len);
    std::vector<btree::LeafIndex> model(len, leaf(0));
    for (int step = 0; step < 400; ++step) {
      // The bound is inclusive, so pick(len) may return len itself and pick(3) gives 0 to 3, for
      // batches of one to four updates.
      const auto pick = [&](std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound)(rng);
      };
      std::vector<InsertSetUpdate> batch(1 + pick(3));
      for (InsertSetUpdate& u : batch) {
        u.from = pick(len);
        // Clamping keeps the range inside the set, and a start equal to len gives an empty range
        // that must change nothing. Every fifth step may reach across the whole set; the others
        // cover at most six ids.
        u.to = std::min(len, u.from + pick(step % 5 == 0 ? len : 6));
        u.leaf = leaf(1 + pick(5));
        // The model takes the updates in batch order, so where ranges overlap the later one wins,
        // and update_many must agree.
        for (std::uint32_t k = u.from; k < u.to; ++k)
          model[k] = u.leaf;
      }
      if (batch.size() == 1)
        set.update(batch[0].from, batch[0].to, batch[0].leaf);
      else
        set.update_many(batch);
      ASSERT_EQ(set.len(), len);
      // The stride samples long sets: 3000 ids give 1 + 30 = 31 and thus 97 lookups, while sets
      // shorter than 97 are checked at each id.
      for (std::uint32_t k = 0; k < len; k += 1 + len / 97)
        ASSERT_EQ(set.get_insert(k), model[k])
            << "length " << len << ", step " << step << ", id " << k;
      const std::uint32_t from = pick(len), to = std::min(len, from + pick(len));
      const std::uint32_t short_from =
          std::uniform_int_distribution<std::uint32_t>(0, len)(short_walks);
      const std::uint32_t short_to = std::min(
          len, short_from + std::uniform_int_distribution<std::uint32_t>(0, 4)(short_walks));
      for (const auto& [walk_from, walk_to] :
           {std::pair{from, to}, std::pair{short_from, short_to}}) {
        // Holds the id at which the next reported piece must start, so a gap, an overlap or an
        // empty piece fails inside the callback.
        std::uint32_t next = walk_from;
        set.iter_range(walk_from, walk_to,
                       [&](btree::LeafIndex l, std::uint32_t lo, std::uint32_t hi) {
                         // A failed assertion here returns from the lambda only, so the walk
                         // itself goes on.
                         ASSERT_EQ(lo, next);
                         ASSERT_LT(lo, hi);
                         for (std::uint32_t k = lo; k < hi; ++k)
                           ASSERT_EQ(model[k], l) << k;
                         next = hi;
                       });
        // The pieces must reach the end of the range exactly; for an empty range the callback must
        // not have moved the position.
        ASSERT_EQ(next, walk_from < walk_to ? walk_to : walk_from);
      }
    }
  }
}

}  // namespace
}  // namespace dorv::internal::tracker
