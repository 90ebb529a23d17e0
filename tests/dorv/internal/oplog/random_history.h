// Random histories of a few peers, added to a causal graph and its store,
// with a brute-force record of every single operation beside them: each
// operation's dependencies, so what an operation includes can be found by a
// plain breadth-first walk over operations, and each lamport.
//
// A change of peer P always includes P's own previous operation (directly
// or through another dependency) and records its dependencies as a true
// frontiers; it depends on up to `max_foreign` operations picked anywhere in
// the history, so dependencies land inside runs as well as at their ends.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "dag_fixture.h"

namespace dorv::internal::testing {

class RandomHistory {
 public:
  RandomHistory(DagFixture& fixture, std::uint32_t seed, int peers = 4)
      : f_(fixture), rng_(seed), peers_(peers) {}

  // Adds one random change; answers it.
  Change step(int max_foreign = 2) {
    const common::PeerID peer = 1 + rng_() % peers_;
    const common::Counter start = end_of(peer);
    std::vector<common::ID> candidates;
    if (start > 0) {
      candidates.push_back({peer, start - 1});
    }
    const int foreign = static_cast<int>(rng_() % (max_foreign + 1));
    for (int i = 0; i < foreign && !ops_.empty(); ++i) {
      candidates.push_back(ops_[rng_() % ops_.size()]);
    }
    const Frontiers deps = true_frontiers(candidates);
    common::Lamport lamport = 0;
    deps.for_each([&](common::ID d) { lamport = std::max(lamport, lamports_.at(d) + 1); });
    const std::uint32_t len = rng_() % 4 == 0 ? 1 + rng_() % 12 : 1 + rng_() % 3;
    for (std::uint32_t k = 0; k < len; ++k) {
      const common::ID id{peer, start + static_cast<common::Counter>(k)};
      op_deps_[id] = k == 0 ? deps.ids() : std::vector<common::ID>{{peer, id.counter - 1}};
      lamports_[id] = lamport + k;
      ops_.push_back(id);
    }
    Change change = f_.add(peer, start, lamport, len, deps);
    return change;
  }

  const std::vector<common::ID>& ops() const { return ops_; }
  // The operations one operation depends on directly.
  const std::vector<common::ID>& deps_of(common::ID id) const { return op_deps_.at(id); }
  common::Lamport lamport(common::ID id) const { return lamports_.at(id); }
  common::Counter end_of(common::PeerID peer) const {
    common::Counter end = 0;
    for (auto it = op_deps_.lower_bound({peer, 0}); it != op_deps_.end() && it->first.peer == peer;
         ++it) {
      end = it->first.counter + 1;
    }
    return end;
  }
  common::ID random_op() { return ops_[rng_() % ops_.size()]; }
  std::mt19937& rng() { return rng_; }

  // Every operation the identifiers include, themselves too.
  std::set<common::ID> closure(const std::vector<common::ID>& ids) const {
    std::set<common::ID> seen(ids.begin(), ids.end());
    std::deque<common::ID> queue(ids.begin(), ids.end());
    while (!queue.empty()) {
      const common::ID id = queue.front();
      queue.pop_front();
      for (const common::ID dep : op_deps_.at(id)) {
        if (seen.insert(dep).second) {
          queue.push_back(dep);
        }
      }
    }
    return seen;
  }
  // The version the identifiers name, as a version vector.
  VersionVector vv_of(const std::vector<common::ID>& ids) const {
    VersionVector vv;
    for (const common::ID id : closure(ids)) {
      vv.insert(id.peer, std::max(vv.get_clamped(id.peer), id.counter + 1));
    }
    return vv;
  }
  bool includes(const std::vector<common::ID>& ids, common::ID id) const {
    return closure(ids).contains(id);
  }
  // The identifiers no other one of them includes.
  Frontiers true_frontiers(const std::vector<common::ID>& ids) const {
    std::vector<common::ID> kept;
    for (const common::ID id : ids) {
      bool redundant = false;
      for (const common::ID other : ids) {
        if (other != id && includes({other}, id)) {
          redundant = true;
          break;
        }
      }
      if (!redundant) {
        kept.push_back(id);
      }
    }
    return Frontiers::from_ids(kept);
  }

 private:
  DagFixture& f_;
  std::mt19937 rng_;
  int peers_;
  std::vector<common::ID> ops_;
  std::map<common::ID, std::vector<common::ID>> op_deps_;
  std::map<common::ID, common::Lamport> lamports_;
};

}  // namespace dorv::internal::testing
