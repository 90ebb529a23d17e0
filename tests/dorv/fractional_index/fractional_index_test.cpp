// The fractional index: ordering, sharing, the default, text forms.
#include "dorv/fractional_index/fractional_index.h"

#include <gtest/gtest.h>

#include <thread>

namespace dorv::fractional_index {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that FractionalIndex behaves as a plain value: default-made indexes share one buffer,
// even when made on other threads, while indexes built from bytes compare, hash and print by
// content.
TEST(DorvFractionalIndex, DefaultIsSharedAndShowsAs80) {
  const FractionalIndex a, b;
  EXPECT_TRUE(a.shares_bytes_with(b));
  EXPECT_EQ(to_string(a), "80");
  EXPECT_EQ(to_debug_string(a), "FractionalIndex([128])");
  std::vector<std::thread> threads;
  std::vector<FractionalIndex> made(4);
  // Each thread writes its own element of a vector sized beforehand, so no lock is needed, and the
  // joins come before the elements are read.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&made, i] { made[i] = FractionalIndex(); });
  for (auto& t : threads)
    t.join();
  for (const auto& m : made)
    EXPECT_TRUE(m.shares_bytes_with(a));
}

TEST(DorvFractionalIndex, OrdersAsByteStrings) {
  const auto empty = FractionalIndex::from_bytes({});
  EXPECT_EQ(to_string(empty), "");
  // The first differing byte outranks length, so {0x7f, 0xff} sorts before {0x80}. With equal
  // beginnings the shorter string sorts first, so {0x80} comes before {0x80, 0x00}.
  const std::vector<Bytes> ascending = {{},           {0x00}, {0x7f, 0xff}, {0x80},
                                        {0x80, 0x00}, {0x81}, {0xff}};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(FractionalIndex::from_bytes(ascending[i]),
              FractionalIndex::from_bytes(ascending[i + 1]));
  }
  EXPECT_EQ(FractionalIndex::from_bytes({0x80}), FractionalIndex());
  EXPECT_EQ(FractionalIndexHash{}(FractionalIndex::from_bytes({0x80})),
            FractionalIndexHash{}(FractionalIndex()));
  EXPECT_EQ(to_string(FractionalIndex::from_bytes({0x0a, 0xbc})), "0ABC");
}

}  // namespace
}  // namespace dorv::fractional_index
