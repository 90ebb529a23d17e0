// Randomised model checks: long runs of random operations against a plain
// vector, with every invariant, the content, the caches and the navigation
// compared after each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "dorv/btree/check.h"
#include "model_check.h"
#include "test_traits.h"
#include "tree_probe.h"

namespace dorv::btree::test {
namespace {

struct RngSource {
  std::mt19937_64 rng;
  std::uint32_t next(std::uint32_t bound) {
    return static_cast<std::uint32_t>(
        std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng));
  }
};

// The count of a recomputed subtree or of a unit element, for the length
// finder.
struct PosCount {
  static std::uint64_t of_cache(const RangeCache& c) { return widen(c.len); }
  static std::uint64_t of_elem(const Pos&) { return 1; }
};

class BTreeModel : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(BTreeModel, RandomOperationsAgreeWithAVector) {
  RngSource src{std::mt19937_64(GetParam())};
  ModelCheck check;
  std::size_t largest = 0;
  for (int i = 0; i < 100'000; ++i) {
    const auto fault = check.step(src);
    ASSERT_EQ(fault, std::nullopt) << "step " << i;
    largest = std::max(largest, check.size());
  }
  // The run reached trees of several levels.
  EXPECT_GT(largest, ModelCheck::kTargetSize);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BTreeModel, ::testing::Values(1, 2, 3, 0x5eed, 20240611));

// The recompute-only cache under the same kind of run: cursor insertions,
// insertions by a finder (the path that finds the slot by a scan), appends,
// prepends, range updates that change values, drains and removals of unit
// elements.
TEST(BTreeModelRecomputed, RandomOperationsAgreeWithAVector) {
  for (std::uint64_t seed : {7u, 8u, 9u}) {
    SCOPED_TRACE(seed);
    RngSource src{std::mt19937_64(seed)};
    RangeTree tree;
    std::vector<std::int64_t> model;
    std::int64_t next_value = 0;
    std::size_t largest = 0;
    auto len_of = [](const RangeCache& c) { return static_cast<std::size_t>(c.len); };
    for (int i = 0; i < 30'000; ++i) {
      const bool big = model.size() > 800;
      const std::uint32_t op = src.next(14);
      const Pos p{next_value++};
      if (op < 3 && !big && !model.empty()) {
        const std::size_t pos = src.next(static_cast<std::uint32_t>(model.size() + 1));
        const Cursor at = *cursor_at(tree, pos, src.next(2) == 0, len_of);
        const InsertOutcome out = tree.insert_by_path(at, p);
        ASSERT_EQ(out.split_right, std::nullopt);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), p.value);
        ASSERT_EQ(position_of(tree, out.cursor, len_of), pos);
      } else if (op == 3 && !big) {
        tree.push(p);
        model.push_back(p.value);
      } else if (op == 4 && !big) {
        tree.prepend(p);
        model.insert(model.begin(), p.value);
      } else if ((op == 5 || op == 6) && !big) {
        const std::size_t pos = src.next(static_cast<std::uint32_t>(model.size() + 1));
        const InsertOutcome out = tree.insert(LengthFinder<PosCount>(pos), p);
        ASSERT_EQ(out.split_right, std::nullopt);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), p.value);
        ASSERT_EQ(position_of(tree, out.cursor, len_of), pos);
        ASSERT_EQ(*tree.get_elem(out.cursor.leaf), p);
      } else if (op >= 7 && op <= 10 && !model.empty()) {
        // A short range, each end at either side of its boundary; now and
        // then from the start, where a drain leaves lacking nodes behind.
        const std::size_t from =
            src.next(8) == 0 ? 0 : src.next(static_cast<std::uint32_t>(model.size() + 1));
        const std::size_t room = std::min<std::size_t>(model.size() - from, 6);
        const std::size_t to = from + src.next(static_cast<std::uint32_t>(room + 1));
        const Cursor start = *cursor_at(tree, from, src.next(2) == 0, len_of);
        const Cursor end = *cursor_at(tree, to, src.next(2) == 0, len_of);
        if (op < 10) {
          // Every other element gets a new value; the rest are left alone.
          std::size_t shown = 0;
          const NewLeaves made = tree.update(start, end, [&](Pos& e) -> std::optional<NoDiff> {
            const std::size_t at = from + shown++;
            if (at % 2 == 0)
              return std::nullopt;
            e.value = next_value++;
            model[at] = e.value;
            return NoDiff{};
          });
          ASSERT_EQ(shown, to - from) << "step " << i;
          ASSERT_TRUE(made.empty());
        } else {
          std::vector<std::int64_t> taken;
          {
            Drain<RangeTrait> d(tree, QueryOutcome{start, true}, QueryOutcome{end, true});
            while (const std::optional<Pos> e = d.next())
              taken.push_back(e->value);
          }
          ASSERT_EQ(taken,
                    (std::vector<std::int64_t>(model.begin() + static_cast<std::ptrdiff_t>(from),
                                               model.begin() + static_cast<std::ptrdiff_t>(to))))
              << "step " << i;
          model.erase(model.begin() + static_cast<std::ptrdiff_t>(from),
                      model.begin() + static_cast<std::ptrdiff_t>(to));
        }
      } else if (!model.empty()) {
        const std::size_t pos = src.next(static_cast<std::uint32_t>(model.size()));
        const Cursor at = *cursor_at(tree, pos, false, len_of);
        ASSERT_EQ(tree.remove_leaf(at), Pos{model[pos]});
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(pos));
      }
      ASSERT_EQ(find_violation(tree), std::nullopt) << "step " << i;
      std::vector<std::int64_t> flat;
      for (const Pos& e : elements(tree))
        flat.push_back(e.value);
      ASSERT_EQ(flat, model) << "step " << i;
      largest = std::max(largest, model.size());
    }
    // The run reached trees of several levels.
    EXPECT_GT(largest, 800u);
  }
}

}  // namespace
}  // namespace dorv::btree::test
