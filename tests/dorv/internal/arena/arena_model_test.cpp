// Random registrations, links, lookups, value and text appends, checkpoints
// and rollbacks against a plain model: vectors and maps for the container
// table, a vector of values and a string of scalars. Every handle, parent,
// depth, total and slice must agree, old slices included.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "arena_ids.h"
#include "dorv/internal/arena/shared_arena.h"
#include "unicode_text.h"

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;
using common::DorvValue;
using common::OffsetRange;
using testing::utf16_units;
using testing::utf8;

// Applies the same random steps to a SharedArena and to a Model and compares the answers.
// ArenaModelRun picks the steps; those that register or store update the model first and use its
// result as the expectation. Both sides take unknown parents from stored_parent, so they register
// the same extra containers in the same order. Checkpoints are kept in pairs, one for each side,
// so that both can return to the same point. From time to time verify compares the entire state,
// along with the text slices held since earlier steps.
bool plain_root(const ContainerID& id) {
  return id.is_root() && !id.parse_mergeable();
}

// Depth 0 stands for unknown and stays 0 for the child. 0xFFFF stays as it is, because adding one
// would wrap it round to unknown.
std::uint16_t below(std::uint16_t parent) {
  return parent == 0 || parent == 0xFFFF ? parent : static_cast<std::uint16_t>(parent + 1);
}

// Stored parents the document state would know: a pure function of the id.
std::optional<ContainerID> stored_parent(const ContainerID& id) {
  const auto* n = id.as_normal();
  if (!n) {
    return std::nullopt;
  }
  // Peer 1 with counter 4 gives 0 and answers root r1. Counter 5 gives 1 and points to counter 6,
  // which gives 2 and points back to 5. Remainders 3 and 4 leave the parent unknown.
  switch ((n->peer + static_cast<std::uint64_t>(n->counter)) % 5) {
    case 0:
      return testing::root("r" + std::to_string(n->peer % 2));
    case 1:
      return testing::normal(n->peer, n->counter + 1);
    case 2:
      return testing::normal(n->peer, n->counter - 1);  // may run in a circle with case 1
    default:
      return std::nullopt;
  }
}

// The container table, values and text as the algorithms describe them, in
// their plainest form.
struct Model {
  // The position in ids is the slot. depths runs parallel to it and slots is its inverse, so the
  // three must grow and shrink together.
  std::vector<ContainerID> ids;
  std::unordered_map<ContainerID, std::uint32_t, common::ContainerIDHash> slots;
  std::vector<std::uint16_t> depths;
  // A missing entry means that no link is known, while an entry holding nullopt says that the
  // container has no parent.
  std::map<std::uint32_t, std::optional<std::uint32_t>> parents;
  // Holds mergeable ids as well as named roots, in order of registration; plain leaves the
  // mergeable ones out.
  std::vector<std::uint32_t> roots;
  std::vector<std::uint32_t> plain;
  std::vector<DorvValue> values;
  std::u32string text;

  ContainerIdx idx(std::uint32_t slot) const {
    return ContainerIdx::from_slot(slot, ids[slot].container_type());
  }

  // A known id answers its first slot. A new mergeable id brings in its missing parents by
  // recursion, and these take the slots after it.
  std::uint32_t register_id(const ContainerID& id) {
    if (auto found = slots.find(id); found != slots.end()) {
      return found->second;
    }
    const auto slot = static_cast<std::uint32_t>(ids.size());
    ids.push_back(id);
    slots.emplace(id, slot);
    if (id.is_normal()) {
      depths.push_back(0);
    } else if (auto parent = id.parse_mergeable()) {
      roots.push_back(slot);
      // The placeholder must be in place before the recursion, which appends the parent's depth
      // behind it. The real value is written by index afterwards, and stays 0 if the parent's
      // depth is unknown.
      depths.push_back(0);
      const std::uint32_t p = register_id(parent->first);
      parents[slot] = p;
      depths[slot] = below(depths[p]);
    } else {
      roots.push_back(slot);
      plain.push_back(slot);
      parents[slot] = std::nullopt;
      depths.push_back(1);
    }
    return slot;
  }

  // Replaces whatever link was there. Depths already stored for containers further down are not
  // recomputed, and a parent of unknown depth resets the child's to 0.
  void set_parent(std::uint32_t child, std::optional<std::uint32_t> parent) {
    parents[child] = parent;
    depths[child] = parent ? below(depths[*parent]) : 1;
  }

  // Climbs until it meets a stored depth or a container without a parent, then stores the depths
  // on the way back. Callers pass an empty set, which the recursion shares.
  std::optional<std::uint16_t> depth(std::uint32_t slot, std::set<std::uint32_t>& visiting) {
    if (depths[slot] != 0) {
      return depths[slot];
    }
    // Coming back to a slot means the parents run in a circle: with a below b and b below a, the
    // second visit to a ends the walk, and no depth is stored on the way out.
    if (!visiting.insert(slot).second) {
      return std::nullopt;
    }
    std::optional<std::uint32_t> parent;
    if (auto link = parents.find(slot); link != parents.end()) {
      if (!link->second) {
        return depths[slot] = 1;
      }
      parent = link->second;
    } else if (plain_root(ids[slot])) {
      return depths[slot] = 1;
    } else {
      // Reached for a container that has no link and is not a named root; a recorded link takes
      // precedence over the stored parent.
      const auto answer = stored_parent(ids[slot]);
      if (!answer) {
        return std::nullopt;
      }
      // The named parent stays registered even if the depth turns out unknown, but no link to it
      // is recorded here; parent_of does that.
      parent = register_id(*answer);
      if (plain_root(*answer)) {
        // try_emplace keeps a link that an earlier step gave this root. Its depth becomes 1 only
        // if it was unknown.
        parents.try_emplace(*parent, std::nullopt);
        depths[*parent] = depths[*parent] == 0 ? 1 : depths[*parent];
      }
    }
    const auto d = depth(*parent, visiting);
    if (!d) {
      return std::nullopt;
    }
    return depths[slot] = below(*d);
  }

  // Tells three answers apart: a parent, none, and not known.
  std::expected<std::optional<std::uint32_t>, ParentUnknown> parent_of(std::uint32_t slot) {
    // Tested before the links, so a named root answers no parent even after set_random_parent has
    // linked it to something.
    if (plain_root(ids[slot])) {
      return std::nullopt;
    }
    if (auto link = parents.find(slot); link != parents.end()) {
      return link->second;
    }
    const auto answer = stored_parent(ids[slot]);
    if (!answer) {
      return std::unexpected(ParentUnknown{});
    }
    const std::uint32_t p = register_id(*answer);
    // Records the answer, so the next call finds a link. It also rewrites the child's depth from
    // the parent's, which may still be unknown.
    set_parent(slot, p);
    return p;
  }

  // Holds sizes alone, so a rollback can cut off what was added but cannot bring back a link or
  // depth overwritten since.
  struct Checkpoint {
    std::size_t ids, roots, plain, values, text;
  };
  Checkpoint checkpoint() const {
    return {ids.size(), roots.size(), plain.size(), values.size(), text.size()};
  }
  void rollback(const Checkpoint& c) {
    // Must run before ids is cut, as the ids past the checkpoint are the keys to erase.
    for (std::size_t s = c.ids; s < ids.size(); ++s) {
      slots.erase(ids[s]);
    }
    // The fill value goes unused when shrinking, but resize without one would require a default
    // constructor.
    ids.resize(c.ids, testing::root("unused"));
    depths.resize(c.ids);
    roots.resize(std::min(roots.size(), c.roots));
    plain.resize(std::min(plain.size(), c.plain));
    // Drops a link if either end is gone. A surviving child whose parent was rolled back is thus
    // left without a link, not with a slot that may later go to another container.
    std::erase_if(parents, [&](const auto& link) {
      return link.first >= c.ids || (link.second && *link.second >= c.ids);
    });
    values.resize(std::min(values.size(), c.values));
    text.resize(std::min(text.size(), c.text));
  }
};

class ArenaModelRun {
 public:
  // The arena gets the very function that the model calls directly, so their answers cannot
  // differ.
  explicit ArenaModelRun(unsigned seed) : rng_(seed) { arena_.set_parent_resolver(stored_parent); }

  // Roots and text have two of the 14 cases each. A failed ASSERT in a helper returns from that
  // helper alone, so the test has to look for failures after the step.
  void step() {
    switch (pick(14)) {
      case 0:
      case 1:
        expect_register(random_root());
        break;
      case 2:
        expect_register(random_normal());
        break;
      case 3:
        expect_register(random_mergeable());
        break;
      case 4:
        link_random();
        break;
      case 5:
        set_random_parent();
        break;
      case 6:
        expect_depth();
        break;
      case 7:
        expect_parent();
        break;
      case 8:
        store_values();
        break;
      case 9:
      case 10:
        store_text();
        break;
      case 11:
        expect_slice();
        break;
      case 12:
        checkpoints_.push_back({arena_.checkpoint_for_rollback(), model_.checkpoint()});
        break;
      case 13:
        roll_back();
        break;
    }
  }

  void verify() {
    ASSERT_EQ(size(), model_.ids.size());
    for (std::uint32_t s = 0; s < model_.ids.size(); ++s) {
      ASSERT_EQ(arena_.get_container_id(model_.idx(s)), model_.ids[s]) << s;
      ASSERT_EQ(arena_.id_to_idx(model_.ids[s]), model_.idx(s)) << s;
    }
    // The lists are copied inside the callback, so the comparison below does not read the table
    // after access to it has ended.
    const auto [roots, plain] = arena_.with_containers([](const ArenaContainers& t) {
      return std::pair(
          std::vector<ContainerIdx>(t.root_containers().begin(), t.root_containers().end()),
          std::vector<ContainerIdx>(t.plain_roots().begin(), t.plain_roots().end()));
    });
    ASSERT_EQ(roots, handles(model_.roots));
    ASSERT_EQ(plain, handles(model_.plain));
    const ArenaCheckpoint c = arena_.checkpoint_for_rollback();
    ASSERT_EQ(c.values, model_.values.size());
    ASSERT_EQ(arena_.get_values({0, static_cast<std::uint32_t>(model_.values.size())}),
              model_.values);
    // The same text is measured in three units: a scalar above U+FFFF counts as four bytes, two
    // UTF-16 units and one scalar.
    ASSERT_EQ(c.strings.bytes, utf8(model_.text).size());
    ASSERT_EQ(c.strings.utf16, utf16_units(model_.text));
    ASSERT_EQ(c.strings.unicode, model_.text.size());
    ASSERT_EQ(arena_.can_import_snapshot(), model_.text.empty() && model_.values.empty());
    // Later appends and rollbacks must leave the bytes of earlier slices unchanged.
    for (const auto& [slice, bytes] : held_) {
      ASSERT_EQ(slice.as_str(), bytes);
    }
  }

 private:
  // Answers 0 to n - 1. n must be at least 1, as n - 1 would wrap round at 0.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  std::size_t size() const {
    return arena_.with_containers([](const ArenaContainers& t) { return t.size(); });
  }
  std::vector<ContainerIdx> handles(const std::vector<std::uint32_t>& slots) const {
    std::vector<ContainerIdx> out;
    for (const auto s : slots) {
      out.push_back(model_.idx(s));
    }
    return out;
  }
  ContainerType random_type() {
    // Map is listed twice because maps can serve as parents of mergeable ids.
    static const ContainerType kTypes[] = {ContainerType::map(), ContainerType::map(),
                                           ContainerType::text(), ContainerType::list(),
                                           *ContainerType::unknown(9)};
    return kTypes[pick(std::size(kTypes))];
  }
  ContainerID random_root() {
    // Six names make repeats frequent, and r0 and r1 as maps are also what stored_parent answers.
    return testing::root("r" + std::to_string(pick(6)),
                         pick(2) ? ContainerType::map() : random_type());
  }
  ContainerID random_normal() {
    return testing::normal(1 + pick(3), static_cast<common::Counter>(pick(30)), random_type());
  }
  ContainerID random_mergeable() {
    // A fresh root makes sure the list is not empty and may bring in an unregistered parent. The
    // registered maps that follow can be mergeable themselves, so ids nest to several levels.
    std::vector<ContainerID> maps{testing::root("m" + std::to_string(pick(3)))};
    for (const auto& id : model_.ids) {
      if (id.container_type() == ContainerType::map()) {
        maps.push_back(id);
      }
    }
    return testing::mergeable(maps[pick(maps.size())], "k" + std::to_string(pick(4)),
                              random_type());
  }
  std::optional<std::uint32_t> random_slot() {
    if (model_.ids.empty()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(pick(model_.ids.size()));
  }

  void expect_register(const ContainerID& id) {
    const std::uint32_t slot = model_.register_id(id);
    ASSERT_EQ(arena_.register_container(id), model_.idx(slot)) << to_debug_string(id);
  }

  void link_random() {
    // Drawn before the child is registered, so the slot exists on both sides. It may turn out to
    // be the child itself or lie below it, which makes a circle.
    const auto parent = random_slot();
    if (!parent) {
      return;
    }
    const ContainerID child = random_normal();
    const std::uint32_t slot = model_.register_id(child);
    model_.set_parent(slot, *parent);
    const ContainerIdx idx = arena_.with_containers_mut([&](ArenaContainers& t) {
      const ContainerIdx registered = t.register_container(child);
      t.set_parent(registered, model_.idx(*parent));
      return registered;
    });
    ASSERT_EQ(idx, model_.idx(slot));
  }

  void set_random_parent() {
    const auto child = random_slot();
    if (!child) {
      return;
    }
    // One time in four the link says "no parent". Roots and mergeable ids are relinked here too.
    const auto parent = pick(4) == 0 ? std::nullopt : random_slot();
    model_.set_parent(*child, parent);
    arena_.with_containers_mut([&](ArenaContainers& t) {
      t.set_parent(model_.idx(*child), parent ? std::optional(model_.idx(*parent)) : std::nullopt);
    });
  }

  void expect_depth() {
    if (const auto slot = random_slot()) {
      std::set<std::uint32_t> visiting;
      const auto expected = model_.depth(*slot, visiting);
      ASSERT_EQ(arena_.get_depth(model_.idx(*slot)), expected) << *slot;
      // The depth walk may have registered parents on both sides; equal sizes show that they added
      // the same number.
      ASSERT_EQ(size(), model_.ids.size());
    }
  }

  void expect_parent() {
    if (const auto slot = random_slot()) {
      const auto expected = model_.parent_of(*slot);
      const auto parent = arena_.try_get_parent(model_.idx(*slot));
      ASSERT_EQ(parent.has_value(), expected.has_value()) << *slot;
      // The outer value says whether the parent is known, the inner one whether there is a parent.
      if (expected) {
        ASSERT_EQ(*parent, *expected ? std::optional(model_.idx(**expected)) : std::nullopt);
      }
    }
  }

  void store_values() {
    std::vector<DorvValue> values;
    // Runs for 0 to 4 values, so empty stores and their empty ranges are covered.
    for (std::size_t i = pick(5); i > 0; --i) {
      values.emplace_back(static_cast<std::int64_t>(rng_()));
    }
    const auto start = static_cast<std::uint32_t>(model_.values.size());
    model_.values.insert(model_.values.end(), values.begin(), values.end());
    ASSERT_EQ(arena_.alloc_values(values),
              (OffsetRange{start, static_cast<std::uint32_t>(model_.values.size())}));
  }

  void store_text() {
    // One text in eight has 100 to 299 scalars, the others 0 to 19. The arena gets UTF-8 but
    // answers a range counted in scalars.
    const std::u32string scalars =
        testing::random_scalars(rng_, pick(8) == 0 ? 100 + pick(200) : pick(20));
    const auto start = static_cast<std::uint32_t>(model_.text.size());
    model_.text += scalars;
    const AllocatedStr stored = arena_.alloc_str_with_slice(utf8(scalars));
    ASSERT_EQ(stored.bytes.as_str(), utf8(scalars));
    ASSERT_EQ(stored.unicode, (OffsetRange{start, static_cast<std::uint32_t>(model_.text.size())}));
    held_.emplace_back(stored.bytes, utf8(scalars));
  }

  void expect_slice() {
    const auto total = model_.text.size();
    // Picking from total + 1 values lets either end lie at the very end of the text. The swap puts
    // the ends in order, which the arena demands once it holds text.
    auto a = pick(total + 1);
    auto b = pick(total + 1);
    if (a > b) {
      std::swap(a, b);
    }
    const bytes::BytesSlice slice =
        arena_.slice_by_unicode({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
    const std::string expected = total == 0 ? "" : utf8(model_.text.substr(a, b - a));
    ASSERT_EQ(slice.as_str(), expected) << a << ".." << b;
    held_.emplace_back(slice, expected);
  }

  // Rarer than the other steps, so the table grows to a few hundred ids.
  void roll_back() {
    if (checkpoints_.empty() || pick(5) != 0) {
      return;
    }
    // Keeps between one checkpoint and all of them and returns to the last one kept. Later ones
    // must go, as they count entries that the rollback removes; the target stays and can be used
    // again.
    checkpoints_.resize(1 + pick(checkpoints_.size()));
    arena_.rollback(checkpoints_.back().first);
    model_.rollback(checkpoints_.back().second);
    ASSERT_EQ(arena_.checkpoint_for_rollback(), checkpoints_.back().first);
  }

  std::mt19937 rng_;
  SharedArena arena_;
  Model model_;
  // In the order taken, so that cutting the end removes the newest.
  std::vector<std::pair<ArenaCheckpoint, Model::Checkpoint>> checkpoints_;
  // Not trimmed by a rollback, so slices of text that was rolled back are still checked.
  std::vector<std::pair<bytes::BytesSlice, std::string>> held_;
};

TEST(DorvSharedArenaModel, AgreesWithThePlainModel) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    // Names the seed in a failure message; running that seed again repeats the same steps.
    SCOPED_TRACE(seed);
    ArenaModelRun run(seed);
    for (int i = 0; i < 5000; ++i) {
      run.step();
      // Without this stop, the run would go on with an arena and a model that already disagree.
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
      // Checking walks the whole table and text, so it runs after one step in 40 and once more at
      // the end.
      if (i % 40 == 0) {
        run.verify();
      }
    }
    run.verify();
  }
}

}  // namespace
}  // namespace dorv::internal
