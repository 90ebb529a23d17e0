// Randomised model check of the change store: streams of changes of several
// peers (text and list inserts, deletions, large changes that split, local
// and remote ones, lamport jumps that send the lamport search into its
// halving walk) are inserted, and every lookup is compared with a flat record
// of each atom's lamport.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "change_store_fixture.h"
#include "diagnostic_capture.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {
namespace {

using common::Counter;
using common::ID;
using common::Lamport;
using common::PeerID;

struct Model {
  // Per peer, the lamport of each atom by counter.
  std::map<PeerID, std::vector<Lamport>> lamports;

  Counter end(PeerID peer) const {
    const auto it = lamports.find(peer);
    return it == lamports.end() ? 0 : static_cast<Counter>(it->second.size());
  }
};

class ChangeStream {
 public:
  explicit ChangeStream(std::uint32_t seed) : rng_(seed) {}

  Change next(const testing::StoreFixture& f, Model& model) {
    const PeerID peer = 1 + rng_() % 4;
    const Counter start = model.end(peer);
    Change c;
    c.id = {peer, start};
    c.timestamp = (clock_ += rng_() % 3) * 400;
    Lamport lamport = 0;
    if (start > 0) {
      c.deps = Frontiers(ID{peer, start - 1});
      lamport = model.lamports[peer].back() + 1;
    }
    if (rng_() % 3 == 0) {
      const PeerID other = 1 + rng_() % 4;
      if (other != peer && model.end(other) > 0) {
        c.deps.push(ID{other, model.end(other) - 1});
        lamport = std::max(lamport, model.lamports[other].back() + 1);
        // Now and then that history is far later (the store takes lamports
        // as given; only a change with one dependency of its own peer must
        // continue the peer's lamports).
        if (rng_() % 6 == 0) {
          lamport += 40'000 + rng_() % 100'000;
        }
      }
    }
    c.lamport = lamport;
    Counter at = start;
    const int ops = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < ops; ++i) {
      const bool large = rng_() % 25 == 0;
      const auto len = static_cast<std::uint32_t>(large ? 3000 + rng_() % 9000 : 1 + rng_() % 40);
      switch (rng_() % 3) {
        case 0:
          c.ops.push(f.text_insert(at, at % 10'000, std::min<std::uint32_t>(len, 10'000)));
          break;
        case 1:
          c.ops.push(Op(at, f.list, InnerListOp(list_op::Insert{{0, len}, 0})));
          break;
        default:
          c.ops.push(Op(at, f.other_text, InnerListOp(DeleteSpanWithId{ID{peer, 0}, {0, 1}})));
          break;
      }
      at = static_cast<Counter>(c.ops[c.ops.size() - 1].end_counter());
    }
    for (Counter k = 0; k < at - start; ++k) {
      model.lamports[peer].push_back(lamport + static_cast<Lamport>(k));
    }
    return c;
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::int64_t clock_ = 0;
};

void check_against_model(const ChangeStore& store, const Model& model, std::mt19937& rng) {
  for (const auto& [peer, lamports] : model.lamports) {
    const Counter end = static_cast<Counter>(lamports.size());
    // get_change: every atom, and none past the end.
    for (Counter c = 0; c < end; c += 1 + static_cast<Counter>(rng() % 7)) {
      const auto ref = store.get_change(ID{peer, c});
      ASSERT_TRUE(ref) << peer << " " << c;
      const Change& change = ref->change();
      ASSERT_EQ(change.id.peer, peer);
      ASSERT_LE(change.id.counter, c);
      ASSERT_GT(change.end_counter(), c);
      ASSERT_EQ(change.lamport + static_cast<Lamport>(c - change.id.counter), lamports[c]);
    }
    ASSERT_FALSE(store.get_change(ID{peer, end}));

    // get_change_by_lamport_lte: the change holding the latest atom at or
    // below the lamport.
    for (int i = 0; i < 40; ++i) {
      const Lamport target = static_cast<Lamport>(rng() % (lamports.back() + 50));
      const auto it = std::upper_bound(lamports.begin(), lamports.end(), target);
      const auto ref = store.get_change_by_lamport_lte({peer, target});
      if (it == lamports.begin()) {
        ASSERT_FALSE(ref) << peer << " L" << target;
        continue;
      }
      const auto latest = static_cast<Counter>(it - lamports.begin() - 1);
      ASSERT_TRUE(ref) << peer << " L" << target;
      ASSERT_LE(ref->change().id.counter, latest);
      ASSERT_GT(ref->change().end_counter(), latest) << peer << " L" << target;
    }

    // iter_changes: whole changes covering the span without gaps.
    for (int i = 0; i < 10; ++i) {
      const Counter a = static_cast<Counter>(rng() % (end + 5));
      const Counter b = a + 1 + static_cast<Counter>(rng() % 300);
      const auto refs = store.iter_changes({peer, {a, b}});
      if (a >= end) {
        ASSERT_TRUE(refs.empty());
        continue;
      }
      ASSERT_FALSE(refs.empty());
      ASSERT_LE(refs.front().change().id.counter, a);
      ASSERT_GE(refs.back().change().end_counter(), std::min(b, end));
      for (std::size_t k = 1; k < refs.size(); ++k) {
        ASSERT_EQ(refs[k].change().id.counter, refs[k - 1].change().end_counter());
      }
      ASSERT_LT(refs.back().change().id.counter, b);
    }
  }
  // visit_all_changes: each peer's changes in counter order, every atom once.
  std::map<PeerID, Counter> next;
  store.visit_all_changes([&](const Change& c) {
    EXPECT_EQ(c.id.counter, next[c.id.peer]);
    next[c.id.peer] = static_cast<Counter>(c.end_counter());
  });
  for (const auto& [peer, lamports] : model.lamports) {
    EXPECT_EQ(next[peer], static_cast<Counter>(lamports.size()));
  }
}

TEST(ChangeStoreModel, LookupsAgreeWithAFlatRecord) {
  // Blocks in memory never leave a hole. A lamport that falls in a gap
  // between two blocks (a change that followed a far later history) keeps
  // the halving search from converging; it then falls back to the plain
  // walk, whose answers are checked like the others.
  dorv::testing::DiagnosticCapture notes;
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    testing::StoreFixture f;
    f.interval->store(seed % 3 == 0 ? 0 : 1000);
    Model model;
    ChangeStream stream(seed);
    std::vector<std::pair<BlockChangeRef, Counter>> held;
    for (int i = 0; i < 400; ++i) {
      Change c = stream.next(f, model);
      const ID first = c.id;
      f.store.insert_change_inner(std::move(c), true, stream.rng()() % 2 == 0, nullptr);
      if (i % 50 == 0) {
        const auto ref = *f.store.get_change(first);
        held.emplace_back(ref, ref.change().atom_len());
      }
      if (i % 100 == 99) {
        check_against_model(f.store, model, stream.rng());
      }
    }
    // References taken earlier still see their change as it was.
    for (const auto& [ref, len] : held) {
      EXPECT_EQ(ref.change().atom_len(), len);
    }
  }
  for (const auto& note : notes.take()) {
    EXPECT_EQ(note,
              "get_change_by_lamport_lte binary search did not converge; falling back to kv scan");
  }
}

}  // namespace
}  // namespace dorv::internal
