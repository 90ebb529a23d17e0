// RleVec: merging on push, binary search over atom indexes, span, storage.
#include "dorv/rle/rle_vec.h"

#include <gtest/gtest.h>

namespace dorv::rle {
namespace {

// A stand-in for an operation: first counter, container, and either a list
// insertion of `len` elements at `pos` or some other one-atom content.
struct FakeOp {
  std::int32_t counter;
  int container;
  bool list;
  std::int32_t pos;
  std::int32_t len;

  std::int64_t start_index() const { return counter; }
  std::size_t atom_len() const { return static_cast<std::size_t>(list ? len : 1); }
  bool is_mergable(const FakeOp& o, const NoConfig&) const {
    return counter + static_cast<std::int64_t>(atom_len()) == o.counter &&
           container == o.container && list && o.list && pos + len == o.pos;
  }
  void merge(const FakeOp& o, const NoConfig&) { len += o.len; }
};

TEST(DorvRleVec, PushMergesRuns) {
  struct Case {
    FakeOp second;
    bool merged;
  };
  const FakeOp first{0, 1, true, 0, 3};
  const Case cases[] = {
      {{3, 1, true, 3, 2}, true},    // continues counters, container and content
      {{4, 1, true, 3, 2}, false},   // a gap of one counter
      {{3, 2, true, 3, 2}, false},   // another container
      {{3, 1, false, 0, 0}, false},  // not a list content
      {{3, 1, true, 7, 2}, false},   // list contents that do not continue
  };
  for (const auto& c : cases) {
    RleVec<FakeOp> v;
    EXPECT_FALSE(v.push(first));
    EXPECT_EQ(v.push(c.second), c.merged);
    EXPECT_EQ(v.size(), c.merged ? 1u : 2u);
  }
}

TEST(DorvRleVec, SearchAtomIndex) {
  RleVec<FakeOp> v;
  v.push({0, 1, true, 0, 10});
  v.push({10, 2, true, 0, 10});
  v.push({20, 3, true, 0, 10});
  struct Case {
    std::int64_t index;
    std::size_t want;
  };
  const Case cases[] = {{0, 0}, {9, 0}, {10, 1}, {15, 1}, {20, 2}, {29, 2}, {1000, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(v.search_atom_index(c.index), c.want) << c.index;

  RleVec<FakeOp> one;
  one.push({5, 1, true, 0, 3});
  EXPECT_EQ(one.search_atom_index(5), 0u);
  EXPECT_EQ(one.search_atom_index(100), 0u);
  EXPECT_DEATH(RleVec<FakeOp>().search_atom_index(0), "empty");
}

TEST(DorvRleVec, Span) {
  RleVec<FakeOp> v;
  EXPECT_EQ(v.span(), 0);
  v.push({4, 1, true, 0, 3});
  EXPECT_EQ(v.span(), 3);
  v.push({9, 1, false, 0, 0});
  EXPECT_EQ(v.span(), 6);
  RleVec<FakeOp> huge;
  huge.push({INT32_MIN, 1, false, 0, 0});
  huge.push({INT32_MAX - 1, 2, true, 0, 10});
  EXPECT_DEATH((void)huge.span(), "32-bit");
}

TEST(DorvRleVec, InlineFirstStorage) {
  RleVec<FakeOp, 1> v;
  v.push({0, 1, false, 0, 0});
  EXPECT_FALSE(v.on_heap());
  v.push({1, 2, false, 0, 0});
  EXPECT_TRUE(v.on_heap());
  v.push({2, 3, false, 0, 0});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].container, 3);
  RleVec<FakeOp, 1> copy = v;
  RleVec<FakeOp, 1> moved = std::move(v);
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(moved[1].container, 2);
}

}  // namespace
}  // namespace dorv::rle
