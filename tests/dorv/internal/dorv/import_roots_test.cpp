// The import's two questions about root containers: whether a batch only
// writes plain values into root maps new to the document (and may take its
// difference from the empty version), and which roots waiting changes write.
#include "dorv/internal/dorv/import_roots.h"

#include <gtest/gtest.h>

#include <functional>

#include "dorv/common/detail/marker_check.h"
#include "dorv/common/mergeable.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::ID;

// Puts hand-built batches of changes to the two functions directly, on a bare history with no
// document or blob in between. The first returns the batch's version and root names, or nothing as
// soon as one condition fails; the second returns the container IDs that waiting changes write.
// Each test builds its own Roots, which holds the history and makes changes against the same
// arena.
constexpr common::PeerID kA = 1;
constexpr common::PeerID kB = 2;

struct Roots {
  // The arena and the configuration must stay declared before the history: members are built in
  // this order, and the history is constructed from both.
  SharedArena arena;
  Configure configure;
  OpLog oplog{arena, configure};

  ContainerIdx root(std::string_view name, ContainerType type) {
    return arena.register_container(ContainerID::new_root(name, type));
  }

  // One op per value, on the root map `name`.
  Change map_change(common::PeerID peer, common::Counter counter, Frontiers deps,
                    std::vector<std::optional<DorvValue>> values, std::string_view name = "m") {
    const ContainerIdx map = root(name, ContainerType::map());
    Change c;
    // The ID is taken before the loop because the loop advances counter. Two values from counter 0
    // give the ops 0 and 1 under the ID counter 0.
    c.id = {peer, counter};
    c.deps = std::move(deps);
    for (auto& value : values) {
      // Every op writes the same key "k"; a missing value is a deletion.
      c.ops.push(Op(counter++, map, MapSet{common::InternalString("k"), std::move(value)}));
    }
    return c;
  }
};

TEST(IsolatedScalarRootBatch, OnlyPlainWritesIntoRootMapsOfNewPeers) {
  struct Case {
    const char* name;
    // A function and not a ready list, because the ops hold container indexes of the arena that
    // the loop creates for each case.
    std::function<std::vector<Change>(Roots&)> batch;
    std::optional<VersionVector> vv;
  };
  const DorvValue one(std::int64_t{1});
  // In the accepted case A writes two ops and so ends at 2, and B's dependency on A 1 lies within
  // the batch. Each later case but the empty batch is a small batch with one thing wrong. In the
  // gap case, for example, A has counters 0 and 2 but not 1.
  const Case cases[] = {
      {"two peers, values and a deletion",
       [&](Roots& r) {
         return std::vector<Change>{r.map_change(kA, 0, {}, {one, std::nullopt}),
                                    r.map_change(kB, 0, ID{kA, 1}, {one})};
       },
       VersionVector{{kA, 2}, {kB, 1}}},
      {"an empty batch", [](Roots&) { return std::vector<Change>{}; }, std::nullopt},
      {"a gap in a peer's changes",
       [&](Roots& r) {
         return std::vector<Change>{r.map_change(kA, 0, {}, {one}), r.map_change(kA, 2, {}, {one})};
       },
       std::nullopt},
      {"a dependency outside the batch",
       [&](Roots& r) {
         return std::vector<Change>{r.map_change(kA, 0, ID{kB, 0}, {one})};
       },
       std::nullopt},
      {"a container as value",
       [&](Roots& r) {
         return std::vector<Change>{r.map_change(
             kA, 0, {}, {DorvValue(ContainerID::new_normal(ID{kA, 0}, ContainerType::text()))})};
       },
       std::nullopt},
      {"a mergeable-child marker as value",
       [&](Roots& r) {
         const ContainerID parent = ContainerID::new_root("m", ContainerType::map());
         const std::uint8_t type = ContainerType::text().to_byte_code();
         // The checksum is taken over the parent, the key and the type, so the marker is valid
         // only at key "k" of root "m", which is where map_change writes it.
         const std::uint32_t crc = common::detail::mergeable_marker_crc(parent, "k", type);
         // The marker is a plain binary value by type, so it can be told from user data only by
         // parsing. Its last three bytes are the low 24 bits of the checksum, highest first.
         const DorvValue marker(std::vector<std::uint8_t>{
             0, 'D', 'M', 1, type, static_cast<std::uint8_t>(crc >> 16),
             static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
         // Makes sure the value really is a marker; with a malformed one this case would be
         // testing an ordinary binary value.
         EXPECT_TRUE(common::parse_mergeable_marker(parent, "k", marker));
         return std::vector<Change>{r.map_change(kA, 0, {}, {marker})};
       },
       std::nullopt},
      {"a root name with a slash",
       [&](Roots& r) { return std::vector<Change>{r.map_change(kA, 0, {}, {one}, "a/b")}; },
       std::nullopt},
      {"an empty root name",
       [&](Roots& r) { return std::vector<Change>{r.map_change(kA, 0, {}, {one}, "")}; },
       std::nullopt},
      {"a root that is not a map",
       [&](Roots& r) {
         Change c = r.map_change(kA, 0, {}, {one});
         // Only the op is replaced. Its content is still a map write, so the container's type
         // alone has to rule the batch out.
         c.ops = OpVec();
         c.ops.push(
             Op(0, r.root("l", ContainerType::list()), MapSet{common::InternalString("k"), one}));
         return std::vector<Change>{c};
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Roots r;
    const std::vector<Change> batch = c.batch(r);
    const std::optional<RootMapBatch> found = isolated_scalar_root_batch(r.oplog, batch);
    // Stops here on a mismatch, since *c.vv below may be read only when the case expects a
    // version.
    ASSERT_EQ(found.has_value(), c.vv.has_value());
    if (found) {
      EXPECT_EQ(found->vv, *c.vv);
      // Names form a set: the changes of both peers write "m", and it appears once.
      EXPECT_EQ(found->names, (RootNameSet{common::InternalString("m")}));
    }
  }
}

TEST(IsolatedScalarRootBatch, APeerTheHistoryKnowsIsNotNew) {
  Roots r;
  r.oplog.insert_new_change(r.map_change(kA, 0, {}, {DorvValue(true)}), false);
  // Both changes write "n", a root the history has not touched. So it is A, already known up to
  // counter 1, that must make the batch fail.
  const std::vector<Change> batch{r.map_change(kB, 0, {}, {DorvValue(true)}, "n"),
                                  r.map_change(kA, 1, ID{kA, 0}, {DorvValue(false)}, "n")};
  EXPECT_FALSE(isolated_scalar_root_batch(r.oplog, batch));
  // The history's own root "m" is touched by stored changes.
  EXPECT_FALSE(isolated_scalar_root_batch(
      r.oplog, std::vector<Change>{r.map_change(kB, 0, {}, {DorvValue(true)}, "m")}));
}

TEST(PendingRootContainers, RootsOfChangesThatWillWait) {
  Roots r;
  r.oplog.insert_new_change(r.map_change(kA, 0, {}, {DorvValue(true)}, "known"), false);
  const ContainerIdx text = r.root("t", ContainerType::text());
  Change waits = r.map_change(kB, 0, ID{kA, 7}, {DorvValue(true)}, "w");
  // A second op on another root: a waiting change must report every root it writes, here "w" and
  // "t".
  waits.ops.push(Op(1, text, MapSet{common::InternalString("x"), std::nullopt}));
  // The history ends at A 1. "already" covers 0..1 and adds nothing, and "ready" starts at 1 with
  // its dependency held. "gap" starts at 5, so it waits although it names no dependency, and the
  // last change waits for A 7.
  const std::vector<Change> batch{
      r.map_change(kA, 0, {}, {DorvValue(true)}, "already"),       // held
      r.map_change(kA, 1, ID{kA, 0}, {DorvValue(true)}, "ready"),  // applicable
      r.map_change(kA, 5, {}, {DorvValue(true)}, "gap"),           // past A's end
      waits,
  };
  std::vector<ContainerID> roots = pending_root_containers_to_materialize(r.oplog, batch);
  // Sorted by the text form so that the test does not depend on the order in which the roots are
  // found.
  std::sort(roots.begin(), roots.end(),
            [](const ContainerID& a, const ContainerID& b) { return to_string(a) < to_string(b); });
  const std::vector<ContainerID> expected{ContainerID::new_root("gap", ContainerType::map()),
                                          ContainerID::new_root("t", ContainerType::text()),
                                          ContainerID::new_root("w", ContainerType::map())};
  EXPECT_EQ(roots, expected);
}

}  // namespace
}  // namespace dorv::internal
