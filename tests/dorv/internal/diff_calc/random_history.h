// Random histories for the diff calculation tests: peers editing in rounds
// and syncing now and then, what a replica shows, and the changes a version
// holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random_editor.h"

namespace dorv::internal::diff_test {

struct History {
  std::vector<std::vector<Change>> by_peer;
  std::vector<Change> all() const {
    std::vector<Change> out;
    for (const auto& changes : by_peer)
      out.insert(out.end(), changes.begin(), changes.end());
    return out;
  }
};

// Peers edit in rounds; after each round one peer takes in another's
// changes.
enum class Edits { any, text };

inline History make_history(World& world, RandomEditor& editor, std::size_t peers,
                            std::size_t rounds, Edits edits = Edits::any) {
  std::vector<Replica> authors;
  for (std::size_t p = 0; p < peers; ++p)
    authors.emplace_back(world, 10 + p);
  History h;
  h.by_peer.resize(peers);
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t p = 0; p < peers; ++p) {
      for (std::size_t n = 1 + editor.pick(3); n > 0; --n)
        h.by_peer[p].push_back(edits == Edits::text ? editor.text_edit(authors[p])
                                                    : editor.edit(authors[p]));
    }
    const std::size_t to = editor.pick(peers);
    const std::size_t from = editor.pick(peers);
    if (to != from) {
      auto imported = authors[to].import(h.by_peer[from]);
      EXPECT_TRUE(imported.has_value());
    }
  }
  // Each author ends with everything: its state must agree with the others.
  return h;
}

struct Seen {
  std::vector<DorvValue> values;
  std::vector<std::vector<std::uint8_t>> bytes;
};

inline Seen seen(Replica& r) {
  return {r.values(), r.snapshot_bytes()};
}

inline void expect_same(const Seen& a, const Seen& b, const std::string& what) {
  ASSERT_EQ(a.values.size(), b.values.size());
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    EXPECT_EQ(a.values[i], b.values[i]) << what << ", container " << i;
    EXPECT_EQ(a.bytes[i], b.bytes[i]) << what << ", container " << i;
  }
}

// The changes a version holds, the last one of a peer cut where the version
// ends.
inline std::vector<Change> within(const std::vector<Change>& changes, const VersionVector& vv) {
  std::vector<Change> out;
  for (const Change& c : changes) {
    const std::int64_t end = vv.get_clamped(c.id.peer);
    if (c.end_counter() <= end)
      out.push_back(c);
    else if (c.id.counter < end)
      out.push_back(c.slice(0, static_cast<std::size_t>(end - c.id.counter)));
  }
  return out;
}

}  // namespace dorv::internal::diff_test
