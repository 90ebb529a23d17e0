// The child vector's range removal in its three forms, and the release of
// what removed children hold.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dorv/btree/records.h"

namespace dorv::btree::test {
namespace {

// A cache that shares ownership of something, as position references do.
struct Held {
  // The use count of this pointer shows how many children still hold a reference.
  std::shared_ptr<int> ref;
};
std::string to_debug_string(const Held&) {
  return "Held";
}

using Children = detail::ChildVec<Held>;

// Gives child i the slot number i, so the slots left after a removal tell which children survived
// and in what order. The references start out null.
Children numbered(std::uint32_t n) {
  Children out;
  for (std::uint32_t i = 0; i < n; ++i)
    out.push(Child<Held>{ArenaIndex::leaf(Index{i, thunderdome::Generation::first()}), {}});
  return out;
}

std::vector<std::uint32_t> slots(const Children& c) {
  std::vector<std::uint32_t> out;
  for (const auto& child : c)
    out.push_back(child.index.index().slot);
  return out;
}

TEST(BTreeChildVec, DeleteRangeForms) {
  enum class Form { both_ends, up_to, from };
  struct Case {
    const char* name;
    Form form;
    // Ranges are half open: 1 to 4 removes slots 1, 2 and 3. The `up_to` form uses only `end` and
    // the `from` form only `start`; the other value just completes the row.
    std::size_t start, end;
    std::vector<std::uint32_t> left;
  };
  const std::vector<Case> cases = {
      {"an empty range", Form::both_ends, 3, 3, {0, 1, 2, 3, 4, 5}},
      {"one slot", Form::both_ends, 2, 3, {0, 1, 3, 4, 5}},
      {"a middle range", Form::both_ends, 1, 4, {0, 4, 5}},
      {"everything", Form::both_ends, 0, 6, {}},
      {"nothing from the front", Form::up_to, 0, 0, {0, 1, 2, 3, 4, 5}},
      {"the first slot", Form::up_to, 0, 1, {1, 2, 3, 4, 5}},
      {"the first four", Form::up_to, 0, 4, {4, 5}},
      {"the front up to the length", Form::up_to, 0, 6, {}},
      {"from the length", Form::from, 6, 6, {0, 1, 2, 3, 4, 5}},
      {"the last slot", Form::from, 5, 6, {0, 1, 2, 3, 4}},
      {"from the second", Form::from, 1, 6, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Children children = numbered(6);
    switch (c.form) {
      case Form::both_ends:
        children.delete_range(c.start, c.end);
        break;
      case Form::up_to:
        children.delete_range_up_to(c.end);
        break;
      case Form::from:
        children.delete_range_from(c.start);
        break;
    }
    EXPECT_EQ(slots(children), c.left);
  }
}

// A removed child must drop its reference at once and not linger in a vacated place, where it
// would keep the shared object alive.
TEST(BTreeChildVec, RemovedChildrenReleaseWhatTheyHold) {
  auto shared = std::make_shared<int>(1);
  Children children = numbered(6);
  for (auto& child : children)
    child.cache.ref = shared;
  // Six children and the local pointer make 7.
  ASSERT_EQ(shared.use_count(), 7);
  // Takes out three children, leaving 4 references. Of the three children left, the next call
  // removes the one at position 2, then `remove` and `retain` take one each, until only the local
  // pointer remains.
  children.delete_range(1, 4);
  EXPECT_EQ(shared.use_count(), 4);
  children.delete_range_from(2);
  EXPECT_EQ(shared.use_count(), 3);
  children.remove(0);
  EXPECT_EQ(shared.use_count(), 2);
  children.retain([](const Child<Held>&) { return false; });
  EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace dorv::btree::test
