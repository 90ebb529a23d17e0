// The generational arena: generations, LIFO slot reuse, stale indexes,
// get2_mut and the program stops on broken invariants.
#include "dorv/thunderdome/arena.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv::thunderdome {

template <>
struct ArenaTestAccess<std::string> {
  static void set_generation(Arena<std::string>& a, std::uint32_t slot, std::uint32_t g) {
    std::visit([&](auto& e) { e.generation = *Generation::from_u32(g); }, a.storage_[slot]);
  }
  static void point_free_list_at(Arena<std::string>& a, std::uint32_t slot) {
    a.first_free_ = FreePointer::from_slot(slot);
  }
};

namespace {

using Access = ArenaTestAccess<std::string>;

Index idx(std::uint32_t slot, std::uint32_t generation) {
  return {slot, *Generation::from_u32(generation)};
}

TEST(DorvArena, GenerationsAndStaleIndexes) {
  Arena<std::string> a;
  EXPECT_EQ(a.insert("a"), idx(0, 1));
  EXPECT_EQ(a.insert("b"), idx(1, 1));
  EXPECT_EQ(a.remove(idx(0, 1)), "a");
  EXPECT_EQ(a.insert("c"), idx(0, 2));
  EXPECT_EQ(a.get(idx(0, 1)), nullptr);
  EXPECT_EQ(a.remove(idx(0, 1)), std::nullopt);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(*a.get(idx(0, 2)), "c");
  *a.get_mut(idx(1, 1)) = "B";
  EXPECT_EQ(*a.get(idx(1, 1)), "B");
  EXPECT_EQ(a.remove(idx(9, 1)), std::nullopt);
  EXPECT_EQ(a.get(idx(9, 1)), nullptr);
}

TEST(DorvArena, FreeListIsLastInFirstOut) {
  Arena<std::string> a;
  for (int i = 0; i < 5; ++i)
    a.insert(std::to_string(i));
  a.remove(idx(1, 1));
  a.remove(idx(3, 1));
  EXPECT_EQ(a.insert("x").slot, 3u);
  EXPECT_EQ(a.insert("y").slot, 1u);
  EXPECT_EQ(a.insert("z"), idx(5, 1));
  EXPECT_EQ(a.size(), 6u);
  EXPECT_EQ(a.capacity_slots(), 6u);
}

TEST(DorvArena, GenerationWrapsToOne) {
  EXPECT_EQ(Generation::from_u32(UINT32_MAX)->next(), Generation::first());
  EXPECT_EQ(Generation::from_u32(0), std::nullopt);
  Arena<std::string> a;
  a.insert("a");
  Access::set_generation(a, 0, UINT32_MAX);
  EXPECT_TRUE(a.remove(idx(0, UINT32_MAX)));
  EXPECT_EQ(a.insert("b"), idx(0, 1));
}

TEST(DorvArena, Get2Mut) {
  Arena<std::string> a;
  a.insert("zero");
  a.insert("one");
  a.insert("two");
  a.remove(idx(2, 1));
  a.insert("two again");  // slot 2, generation 2
  auto [x, y] = a.get2_mut(idx(2, 1), idx(2, 2));
  EXPECT_EQ(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(*y, "two again");
  auto [p, q] = a.get2_mut(idx(2, 2), idx(2, 1));
  EXPECT_EQ(*p, "two again");
  EXPECT_EQ(q, nullptr);
  auto [m, n] = a.get2_mut(idx(0, 1), idx(1, 1));
  *m += "!";
  *n += "?";
  EXPECT_EQ(*a.get(idx(0, 1)), "zero!");
  EXPECT_EQ(*a.get(idx(1, 1)), "one?");
  EXPECT_EQ(a.get2_mut(idx(0, 1), idx(7, 1)).second, nullptr);
  EXPECT_DEATH(a.get2_mut(idx(1, 1), idx(1, 1)),
               "Arena::get2_mut is called with two identical indices");
}

TEST(DorvArena, BrokenInvariantsStop) {
  EXPECT_DEATH(FreePointer::from_slot(UINT32_MAX), "a free-list link cannot name slot 4294967295");
  Arena<std::string> a;
  a.insert("a");
  Access::point_free_list_at(a, 5);
  EXPECT_DEATH(a.insert("b"),
               "broken invariant: first_free pointed past the end of the arena's storage");
  Arena<std::string> b;
  b.insert("a");
  Access::point_free_list_at(b, 0);
  EXPECT_DEATH(b.insert("b"), "broken invariant: first_free pointed to an occupied entry");
}

TEST(DorvArena, DebugForms) {
  EXPECT_EQ(to_debug_string(idx(2, 3)), "Index { slot: 2, generation: Generation(3) }");
}

}  // namespace
}  // namespace dorv::thunderdome
