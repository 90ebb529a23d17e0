// Random local edits of a map and a list with random commits, commit
// options, peer changes and merge intervals, checked against a plain model
// of the history (changes, counters, Lamport times, dependencies, merges)
// and of the two containers; no event is delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "doc_edits.h"
#include "dorv/internal/dorv/doc.h"

namespace dorv::internal {
namespace {

using common::ContainerType;
using common::ID;

// One change the history is expected to hold, with the fields check() compares against the real
// one. `len` can still grow after the change is stored, when a later commit merges into it.
struct ModelChange {
  common::PeerID peer = 0;
  common::Counter counter = 0;
  common::Counter len = 0;
  common::Lamport lamport = 0;
  Frontiers deps;
  std::int64_t timestamp = 0;
  std::optional<std::string> msg;
};

// What the open transaction carries over from an empty commit.
struct Carried {
  // An unset field leaves the carried value alone, so two empty commits can supply the timestamp
  // and the message separately.
  std::optional<std::int64_t> timestamp;
  std::optional<std::string> msg;
};

// Predicts the history of a single document that takes in no remote changes. Each commit therefore
// follows the one before it, whichever peer made it, and one last id, one Lamport counter and one
// last timestamp are enough.
class Model {
 public:
  explicit Model(std::int64_t merge_interval) : merge_interval_(merge_interval) {}

  void op(common::PeerID peer, common::Counter len) {
    // The peer is fixed by the first op; set_peer() commits before switching, so one transaction
    // never mixes peers.
    if (pending_len_ == 0) {
      pending_peer_ = peer;
    }
    pending_len_ += len;
  }

  // A commit with these options; keep: an empty commit's options go to the
  // next transaction.
  void commit(std::optional<std::int64_t> timestamp, std::optional<std::string> msg, bool keep) {
    if (timestamp) {
      carried_.timestamp = timestamp;
    }
    if (msg) {
      carried_.msg = msg;
    }
    // Without ops no change is made and no counter moves. The options merged in above wait in
    // `carried_`, or are dropped with any carried earlier if `keep` is false.
    if (pending_len_ == 0) {
      if (!keep) {
        carried_ = {};
      }
      return;
    }
    ModelChange c;
    c.peer = pending_peer_;
    c.counter = vv_[c.peer];
    c.len = pending_len_;
    c.lamport = next_lamport_;
    // Read before `last_` moves on below, so the change depends on the previous commit's last
    // atom, or on nothing if it is the first.
    c.deps = last_ ? Frontiers(*last_) : Frontiers();
    const std::int64_t latest = changes_.empty() ? 0 : last_timestamp_;
    // Time never runs backwards: a commit without a timestamp, or with an older one, takes that of
    // the latest change.
    c.timestamp = std::max(carried_.timestamp.value_or(0), latest);
    c.msg = carried_.msg;
    carried_ = {};
    pending_len_ = 0;

    // These advance whether or not the commit merges. If peer 10 commits 3 atoms and then peer 20
    // commits 2, the second change starts at counter 0 with Lamport 3, and the last id is counter
    // 1 of peer 20.
    vv_[c.peer] += c.len;
    next_lamport_ += static_cast<common::Lamport>(c.len);
    last_ = ID{c.peer, c.counter + c.len - 1};
    last_timestamp_ = c.timestamp;

    auto previous = last_of_peer_.find(c.peer);
    if (previous != last_of_peer_.end()) {
      ModelChange& p = changes_[previous->second];
      // A commit merges only if the same peer also made the commit just before it, the messages
      // are equal and the time gap fits the interval. The gap is then never negative, so interval
      // -1 merges nothing and 0 merges equal timestamps only.
      const bool merges = p.counter + p.len == c.counter && c.deps.size() == 1 &&
                          c.deps.as_single()->peer == c.peer &&
                          c.timestamp - p.timestamp <= merge_interval_ && p.msg == c.msg;
      if (merges) {
        // The merged change keeps its own timestamp.
        p.len += c.len;
        // Undoes the assignment above. With interval 1000, a change at 500 absorbs a commit at
        // 1400 and stays at 500; a commit at 1600 is then 1100 away and starts a new change.
        last_timestamp_ = p.timestamp;
        return;
      }
    }
    last_of_peer_[c.peer] = changes_.size();
    changes_.push_back(std::move(c));
  }

  // Sorted as the store lists them: by peer, then counter.
  std::vector<ModelChange> changes() const {
    // Sorts a copy, because `last_of_peer_` holds indices into `changes_` in commit order.
    std::vector<ModelChange> out = changes_;
    std::sort(out.begin(), out.end(), [](const ModelChange& a, const ModelChange& b) {
      return std::tie(a.peer, a.counter) < std::tie(b.peer, b.counter);
    });
    return out;
  }
  const std::map<common::PeerID, common::Counter>& vv() const { return vv_; }
  Frontiers frontiers() const { return last_ ? Frontiers(*last_) : Frontiers(); }

 private:
  std::int64_t merge_interval_;
  std::vector<ModelChange> changes_;
  std::map<common::PeerID, std::size_t> last_of_peer_;
  std::map<common::PeerID, common::Counter> vv_;
  std::optional<ID> last_;
  std::int64_t last_timestamp_ = 0;
  common::Lamport next_lamport_ = 0;
  common::PeerID pending_peer_ = 0;
  common::Counter pending_len_ = 0;
  Carried carried_;
};

// Makes every random edit twice, in a real document and in plain containers plus the Model, then
// compares them. Each op must report to the model exactly the atoms it uses, or all later counters
// and Lamport times drift apart.
class EditRun {
 public:
  EditRun(std::uint32_t seed, std::int64_t merge_interval) : rng_(seed), model_(merge_interval) {
    doc_->config.merge_interval()->store(merge_interval);
    doc_->start_auto_commit();
    set_peer(10);
  }

  void step() {
    const int pick = roll(100);
    if (pick < 30) {
      map_op();
    } else if (pick < 55) {
      list_insert();
    } else if (pick < 70) {
      list_delete();
    } else if (pick < 93) {
      commit();
    } else {
      set_peer(std::array<common::PeerID, 3>{10, 20, 30}[static_cast<std::size_t>(roll(3))]);
    }
  }

  void check() {
    // Ops still pending must reach the history before the comparison, so both sides commit once
    // more.
    doc_->commit_internal(CommitOptions(), true).guard.reset();
    model_.commit(std::nullopt, std::nullopt, true);

    const std::vector<Change> got = test::changes_of(doc_);
    const std::vector<ModelChange> want = model_.changes();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "change " << i);
      EXPECT_EQ(got[i].id, (ID{want[i].peer, want[i].counter}));
      EXPECT_EQ(got[i].atom_len(), want[i].len);
      EXPECT_EQ(got[i].lamport, want[i].lamport);
      EXPECT_EQ(got[i].deps, want[i].deps);
      EXPECT_EQ(got[i].timestamp, want[i].timestamp);
      // Compared as optional strings, so a missing message differs from an empty one.
      EXPECT_EQ(got[i].commit_msg ? std::optional<std::string>(*got[i].commit_msg) : std::nullopt,
                want[i].msg);
    }
    for (const auto& [peer, end] : model_.vv()) {
      EXPECT_EQ(test::counter_end(*doc_->oplog, peer), end);
    }
    EXPECT_EQ(doc_->oplog->lock()->frontiers(), model_.frontiers());
    EXPECT_EQ(doc_->state->lock()->frontiers(), model_.frontiers());

    common::DorvMap map;
    for (const auto& [k, v] : map_) {
      map.emplace(k, common::DorvValue(v));
    }
    std::vector<common::DorvValue> list;
    for (const auto& [id, v] : list_) {
      list.emplace_back(v);
    }
    auto state = doc_->state->lock();
    auto map_value = state->store().get_value(map_idx_);
    ASSERT_TRUE(map_value);
    // A container that was never written may have no value in the store; it counts as empty.
    EXPECT_EQ(map_value->value_or(common::DorvValue(common::DorvMap())), common::DorvValue(map));
    auto list_value = state->store().get_value(list_idx_);
    ASSERT_TRUE(list_value);
    EXPECT_EQ(list_value->value_or(common::DorvValue(std::vector<common::DorvValue>())),
              common::DorvValue(list));
    EXPECT_EQ(events_, 0);
  }

 private:
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  common::Counter next_counter() { return doc_->txn->lock()->value().next_counter(); }

  void map_op() {
    const std::string key(1, static_cast<char>('a' + roll(4)));
    if (roll(4) == 0) {
      ASSERT_TRUE(test::map_set(doc_, map_idx_, key, std::nullopt));
      map_.erase(key);
    } else {
      const int value = roll(1000);
      ASSERT_TRUE(test::map_set(doc_, map_idx_, key, common::DorvValue(value)));
      map_[key] = value;
    }
    // Counted even when the deleted key was not in the map.
    model_.op(peer_, 1);
  }

  void list_insert() {
    const auto pos = static_cast<std::size_t>(roll(static_cast<int>(list_.size()) + 1));
    const int n = 1 + roll(3);
    // Must be read before the insert uses up counters: with 7 next and three values, the elements
    // get counters 7, 8 and 9.
    const common::Counter counter = next_counter();
    std::vector<common::DorvValue> values;
    std::vector<std::pair<ID, int>> items;
    for (int i = 0; i < n; ++i) {
      const int value = roll(1000);
      values.emplace_back(value);
      items.emplace_back(ID{peer_, counter + i}, value);
    }
    ASSERT_TRUE(test::list_insert(doc_, list_idx_, pos, std::move(values)));
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(pos), items.begin(), items.end());
    model_.op(peer_, n);
  }

  // Deletes forward from a random element while the ids run on.
  void list_delete() {
    // roll() needs at least one choice, so an empty list makes this step do nothing.
    if (list_.empty()) {
      return;
    }
    const auto pos = static_cast<std::size_t>(roll(static_cast<int>(list_.size())));
    std::size_t len = 1;
    const std::size_t want = 1 + static_cast<std::size_t>(roll(3));
    // The delete op names only its first id and a length, so the run must have consecutive
    // counters of one peer. With counters 4 and 5 of peer 10 followed by 0 of peer 20, a wish for
    // three from the start deletes two.
    while (len < want && pos + len < list_.size() &&
           list_[pos + len].first ==
               ID{list_[pos].first.peer, list_[pos].first.counter + static_cast<int>(len)}) {
      ++len;
    }
    ASSERT_TRUE(test::list_delete(doc_, list_idx_, list_[pos].first, static_cast<std::int64_t>(pos),
                                  static_cast<std::int64_t>(len)));
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(pos),
                list_.begin() + static_cast<std::ptrdiff_t>(pos + len));
    model_.op(peer_, static_cast<common::Counter>(len));
  }

  void commit() {
    CommitOptions options;
    std::optional<std::int64_t> timestamp;
    std::optional<std::string> msg;
    if (roll(2) == 0) {
      // Steps of 0 to 1499 fall on both sides of the 1000 merge interval.
      clock_ += roll(1500);
      timestamp = clock_;
      options.timestamp = timestamp;
    }
    if (roll(3) == 0) {
      msg = roll(2) == 0 ? "a" : "b";
      options = options.commit_msg(*msg);
    }
    const bool keep = roll(2) == 0;
    // Not passed to the model: the history must come out the same either way.
    options.immediate_renew = roll(2) == 0;
    CommitOutcome outcome = doc_->commit_internal(options, keep);
    model_.commit(timestamp, msg, keep);
    // The guard holds the transaction slot, so it is released before the next transaction is
    // opened there. Passing on `next_options` is what carries an empty commit's options over, as
    // `carried_` does in the model.
    outcome.guard.reset();
    doc_->renew_txn_if_auto_commit(std::move(outcome.next_options));
  }

  void set_peer(common::PeerID peer) {
    ASSERT_TRUE(doc_->set_peer_id(peer));
    // Changing the peer ends the open transaction, even if the same peer is drawn again, and keeps
    // options that are waiting.
    model_.commit(std::nullopt, std::nullopt, true);
    peer_ = peer;
  }

  std::mt19937 rng_;
  Model model_;
  // Declared before the container indices and subscriptions, whose initializers use it.
  DorvDoc doc_;
  ContainerIdx map_idx_ = test::root(doc_, "m", ContainerType::map());
  ContainerIdx list_idx_ = test::root(doc_, "l", ContainerType::list());
  int events_ = 0;
  Subscription whole_ =
      doc_.subscribe_root(std::make_shared<const std::function<void(const DiffEvent&)>>(
          [this](const DiffEvent&) { ++events_; }));
  Subscription list_sub_ =
      doc_.subscribe(common::ContainerID::new_root("l", ContainerType::list()),
                     std::make_shared<const std::function<void(const DiffEvent&)>>(
                         [this](const DiffEvent&) { ++events_; }));
  common::PeerID peer_ = 10;
  std::int64_t clock_ = 0;
  std::map<std::string, int> map_;
  // The expected list in order, each value with its element's id, which list_delete() needs.
  std::vector<std::pair<ID, int>> list_;
};

TEST(DorvDocModel, RandomLocalEditsAndCommitsMatchAPlainModel) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    for (std::int64_t interval : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1000}}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", merge interval " << interval);
      EditRun run(seed, interval);
      for (int i = 0; i < 120; ++i) {
        run.step();
        // A failed ASSERT inside a helper only leaves that helper, so the loop has to check for
        // it.
        if (testing::Test::HasFatalFailure()) {
          return;
        }
      }
      run.check();
      if (testing::Test::HasFailure()) {
        return;
      }
    }
  }
}

}  // namespace
}  // namespace dorv::internal
