// The generational arena: generations, LIFO slot reuse, stale indexes,
// get2_mut and the program stops on broken invariants.
#include "dorv/thunderdome/arena.h"

#include <gtest/gtest.h>

#include <string>

namespace dorv::thunderdome {

// This specialization reaches the arena's storage_ and first_free_, so the tests can set up states
// that ordinary inserts and removes would not readily lead to.
template <>
struct ArenaTestAccess<std::string> {
  // Whichever alternative the slot holds has a generation, so one generic visitor serves both. g
  // must not be 0: from_u32 answers nothing for it and the dereference would be undefined.
  static void set_generation(Arena<std::string>& a, std::uint32_t slot, std::uint32_t g) {
    std::visit([&](auto& e) { e.generation = *Generation::from_u32(g); }, a.storage_[slot]);
  }
  // Only the head of the free list changes. The slot is neither checked nor emptied, so the next
  // insert meets the mismatch.
  static void point_free_list_at(Arena<std::string>& a, std::uint32_t slot) {
    a.first_free_ = detail::FreePointer::from_slot(slot);
  }
};

namespace {

using Access = ArenaTestAccess<std::string>;

// The generation must be at least 1, for the same reason as in set_generation.
Index idx(std::uint32_t slot, std::uint32_t generation) {
  return {slot, *Generation::from_u32(generation)};
}

TEST(DorvArena, GenerationsAndStaleIndexes) {
  Arena<std::string> a;
  EXPECT_EQ(a.insert("a"), idx(0, 1));
  EXPECT_EQ(a.insert("b"), idx(1, 1));
  EXPECT_EQ(a.remove(idx(0, 1)), "a");
  // Slot 0 was freed at generation 1, so its reuse carries generation 2. The old index (0, 1)
  // stays dead although the slot is occupied again.
  EXPECT_EQ(a.insert("c"), idx(0, 2));
  EXPECT_FALSE(a.get(idx(0, 1)));
  EXPECT_FALSE(a.contains(idx(0, 1)));
  EXPECT_TRUE(a.contains(idx(0, 2)));
  // A remove through a stale index must not take out "c", which now lives in the slot; the size
  // stays 2.
  EXPECT_EQ(a.remove(idx(0, 1)), std::nullopt);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(*a.get(idx(0, 2)), "c");
  *a.get_mut(idx(1, 1)) = "B";
  EXPECT_EQ(*a.get(idx(1, 1)), "B");
  // Slot 9 lies past the two slots in use, and the lookup answers empty instead of reading beyond
  // the storage.
  EXPECT_EQ(a.remove(idx(9, 1)), std::nullopt);
  EXPECT_FALSE(a.get(idx(9, 1)));
}

TEST(DorvArena, FreeListIsLastInFirstOut) {
  Arena<std::string> a;
  for (int i = 0; i < 5; ++i)
    a.insert(std::to_string(i));
  // Freeing 1 and then 3 leaves the free list as 3, 1. The inserts below take slot 3, then slot 1,
  // and only the third one appends slot 5 at generation 1.
  a.remove(idx(1, 1));
  a.remove(idx(3, 1));
  EXPECT_EQ(a.insert("x").slot, 3u);
  EXPECT_EQ(a.insert("y").slot, 1u);
  EXPECT_EQ(a.insert("z"), idx(5, 1));
  EXPECT_EQ(a.size(), 6u);
  // Two of the three inserts reused slots, so the storage grew from 5 to 6.
  EXPECT_EQ(a.capacity_slots(), 6u);
}

TEST(DorvArena, GenerationWrapsToOne) {
  EXPECT_EQ(Generation::from_u32(UINT32_MAX)->next(), Generation::first());
  EXPECT_EQ(Generation::from_u32(0), std::nullopt);
  Arena<std::string> a;
  a.insert("a");
  // The last generation is set by hand, since reaching it by insert and remove would take over
  // four billion rounds.
  Access::set_generation(a, 0, UINT32_MAX);
  EXPECT_TRUE(a.remove(idx(0, UINT32_MAX)));
  // After 4294967295 comes 1 and not 0, because 0 is no valid generation.
  EXPECT_EQ(a.insert("b"), idx(0, 1));
}

TEST(DorvArena, Get2Mut) {
  Arena<std::string> a;
  a.insert("zero");
  a.insert("one");
  a.insert("two");
  a.remove(idx(2, 1));
  a.insert("two again");  // slot 2, generation 2
  // Both indexes name slot 2 but differ in generation, so at most one can match. That is allowed,
  // and the answers keep the order of the arguments, as the swapped call below shows.
  auto [x, y] = a.get2_mut(idx(2, 1), idx(2, 2));
  EXPECT_FALSE(x);
  ASSERT_TRUE(y);
  EXPECT_EQ(*y, "two again");
  auto [p, q] = a.get2_mut(idx(2, 2), idx(2, 1));
  EXPECT_EQ(*p, "two again");
  EXPECT_FALSE(q);
  // Two different slots give two references that can be written side by side.
  auto [m, n] = a.get2_mut(idx(0, 1), idx(1, 1));
  *m += "!";
  *n += "?";
  EXPECT_EQ(*a.get(idx(0, 1)), "zero!");
  EXPECT_EQ(*a.get(idx(1, 1)), "one?");
  EXPECT_FALSE(a.get2_mut(idx(0, 1), idx(7, 1)).second);
  // Equal slot and equal generation would hand out two mutable references to one value, so the
  // arena stops the program.
  EXPECT_DEATH(a.get2_mut(idx(1, 1), idx(1, 1)),
               "Arena::get2_mut is called with two identical indices");
}

TEST(DorvArena, BrokenInvariantsStop) {
  // The largest 32-bit number is refused as a slot when the link is built, before an arena is
  // involved.
  EXPECT_DEATH(detail::FreePointer::from_slot(UINT32_MAX),
               "a free-list link cannot name slot 4294967295");
  Arena<std::string> a;
  a.insert("a");
  // The arena has one slot, so a link to slot 5 points past the end. The death check runs the
  // insert in a child process.
  Access::point_free_list_at(a, 5);
  EXPECT_DEATH(a.insert("b"),
               "broken invariant: first_free pointed past the end of the arena's storage");
  Arena<std::string> b;
  b.insert("a");
  // Slot 0 still holds "a"; taking it for a free slot would overwrite a live value.
  Access::point_free_list_at(b, 0);
  EXPECT_DEATH(b.insert("b"), "broken invariant: first_free pointed to an occupied entry");
}

// A Ref is good until the next insert or remove on its arena; a checked arena
// stops the program when one is used after that.
TEST(DorvArena, CheckedRefsStopWhenHeldAcrossAChange) {
  struct Case {
    const char* change;
    // Lambdas without captures convert to this plain function pointer, and their auto parameter is
    // deduced from it.
    void (*apply)(Arena<std::string, true>&);
  };
  const Case cases[] = {
      {"an insert that grows the storage", [](auto& a) { a.insert("new"); }},
      {"an insert into a free slot",
       [](auto& a) {
         a.remove(idx(1, 1));
         a.insert("reused");
       }},
      {"a remove of another value", [](auto& a) { a.remove(idx(1, 1)); }},
      {"a remove of this value", [](auto& a) { a.remove(idx(0, 1)); }},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh arena, because the change alters it, with slots 0 and 1 both at
    // generation 1.
    Arena<std::string, true> a;
    a.insert("zero");
    a.insert("one");
    // Both kinds of Ref are taken before the change, so each must be found stale after it, even
    // where the value in slot 0 was not touched.
    auto held = a.get(idx(0, 1));
    auto held_mut = a.get_mut(idx(0, 1));
    EXPECT_EQ(*held, "zero") << "good before the change";
    c.apply(a);
    EXPECT_DEATH((void)*held, "used after an insert or a remove") << c.change;
    EXPECT_DEATH((void)held_mut->size(), "used after an insert or a remove") << c.change;
  }

  Arena<std::string, true> a;
  const Index zero = a.insert("zero");
  // The inner insert runs before get2_mut is entered, so both references are taken after the last
  // change and are good.
  auto [first, second] = a.get2_mut(zero, a.insert("one"));
  *first += "!";  // lookups between changes may be used freely
  *second += "?";
  a.insert("two");
  EXPECT_DEATH((void)*second, "used after an insert or a remove");
  EXPECT_EQ(*a.get(zero), "zero!") << "a lookup made after the change is good";
  // An Index holds only a slot and a generation, so it still finds its value in the arena that was
  // moved to.
  Arena<std::string, true> moved = std::move(a);
  EXPECT_EQ(*moved.get(zero), "zero!");
  EXPECT_FALSE((Ref<int, true>())) << "an empty Ref finds nothing and checks nothing";
}

// Unchecked (release builds), a Ref costs what a pointer costs.
static_assert(sizeof(Ref<int, false>) == sizeof(int*));

TEST(DorvArena, DebugForms) {
  EXPECT_EQ(to_debug_string(idx(2, 3)), "Index { slot: 2, generation: Generation(3) }");
}

}  // namespace
}  // namespace dorv::thunderdome
