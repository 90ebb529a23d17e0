// Append-only buffers and byte slices: growth, slices across growth, merging,
// bounds, and slices shared between threads (run under ThreadSanitizer with
// -DTARNWICK_TSAN=ON).
#include "dorv/bytes/bytes.h"

#include <gtest/gtest.h>

#include <thread>

namespace dorv::bytes {
namespace {

// Exercises an append-only byte buffer together with the slices cut from it. view_of turns text
// into a non-owning byte view, which the tests push into a buffer or copy into a standalone slice.
// The slices are then read back as text, through their debug form or by data pointer. The view is
// valid only while its text lives, so a temporary string may be passed only within the expression
// that uses it.
bytes::ByteView view_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DorvBytes, ReserveGrowth) {
  struct Case {
    std::size_t prefill, reserve, want_capacity;
  };
  // Capacity starts at 0, is at least 32 once needed, then goes up in powers of two. With 30 bytes
  // held, reserving 100 more needs 130, which gives 256.
  const Case cases[] = {{0, 0, 0}, {0, 1, 32}, {30, 100, 256}, {0, 32, 32}, {0, 33, 64}};
  for (const auto& c : cases) {
    AppendOnlyBytes b;
    EXPECT_EQ(b.capacity(), 0u);
    b.push_slice(std::vector<std::uint8_t>(c.prefill, 7));
    b.reserve(c.reserve);
    EXPECT_EQ(b.capacity(),
              c.prefill == 0 ? c.want_capacity : std::max<std::size_t>(c.want_capacity, 32))
        << c.prefill << "+" << c.reserve;
    EXPECT_EQ(b.size(), c.prefill);
  }
}

TEST(DorvBytes, SlicesSurviveGrowthAndDoNotMergeAcrossIt) {
  AppendOnlyBytes b;
  b.push_slice(view_of("hello"));
  const BytesSlice before = b.slice(0, 5);
  // 5 + 100 bytes exceed the first 32-byte allocation, so `before` keeps pointing at the old one.
  b.push_slice(view_of(std::string(100, 'x')));  // grows into a new allocation
  const BytesSlice after = b.slice(5, 10);
  EXPECT_EQ(before.as_str(), "hello");
  EXPECT_EQ(after.as_str(), "xxxxx");
  EXPECT_FALSE(before.is_mergable(after)) << "different allocations never merge";
  BytesSlice a = b.slice(0, 3);
  const BytesSlice c = b.slice(3, 8);
  // Merging needs one allocation and touching ranges: 0..3 followed by 3..8 gives 0..8.
  ASSERT_TRUE(a.is_mergable(c));
  a.merge(c);
  EXPECT_EQ(a.as_str(), "helloxxx");
  // Same allocation, but c ends at 8 and the other slice starts at 0.
  EXPECT_FALSE(c.is_mergable(b.slice(0, 1)));
  EXPECT_DEATH(BytesSlice(before).merge(after), "MergeFailed");
}

TEST(DorvBytes, SliceBounds) {
  const BytesSlice s = BytesSlice::from_bytes(view_of("abcdef"));
  EXPECT_TRUE(s.slice(2, 2).empty());
  EXPECT_EQ(s.slice(1, 4).as_str(), "bcd");
  EXPECT_EQ(s.slice(1, 4).slice(1, 3).as_str(), "cd");
  // Nested offsets are relative to the slice, while the debug form prints them against the
  // underlying bytes: 1 + 1 = 2 and 1 + 3 = 4.
  EXPECT_EQ(to_debug_string(s.slice(1, 4).slice(1, 3)),
            "BytesSlice { data: [99, 100], start: 2, end: 4 }");
  EXPECT_DEATH((void)s.slice(3, 2), "assertion failed: start <= end");
  EXPECT_DEATH((void)s.slice(0, 7), "assertion failed: end <= max_len");
  AppendOnlyBytes b;
  EXPECT_DEATH((void)b.slice(0, 1), "assertion failed: end <= max_len");
}

TEST(DorvBytes, FromBytesAndDebug) {
  const BytesSlice empty = BytesSlice::from_bytes({});
  EXPECT_EQ(empty.size(), 0u);
  const BytesSlice s = BytesSlice::from_bytes(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(to_debug_string(s), "BytesSlice { data: [1, 2], start: 0, end: 2 }");
  EXPECT_EQ(to_debug_string(s.slice(1, 2)), "BytesSlice { data: [2], start: 1, end: 2 }");
  static_assert(rle::Mergable<BytesSlice> && rle::Sliceable<BytesSlice>);
}

TEST(DorvBytes, SharedBytesWithoutCopies) {
  const BytesSlice none;
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.bytes().empty());
  std::vector<std::uint8_t> owned = {7, 8, 9};
  // Taken before the move, so that the adopted slice can be compared with the original storage.
  const std::uint8_t* at = owned.data();
  const BytesSlice adopted = BytesSlice::from_vector(std::move(owned));
  EXPECT_EQ(adopted.data(), at) << "from_vector takes the vector's bytes over";
  const ByteView view = adopted;  // a slice is a contiguous range of its bytes
  EXPECT_EQ(view.data(), at);
  EXPECT_EQ(adopted.slice(1, 3).data(), at + 1);
  EXPECT_EQ(adopted[2], 9);
}

TEST(DorvBytes, BytewiseOrder) {
  struct Case {
    std::string_view a, b;
    std::strong_ordering want;
  };
  // A proper prefix sorts first, and 0xff compares as 255, where a signed char would put it below
  // 1.
  const Case cases[] = {
      {"", "", std::strong_ordering::equal},           {"", "a", std::strong_ordering::less},
      {"ab", "abc", std::strong_ordering::less},       {"b", "abc", std::strong_ordering::greater},
      {"\xff", "\x01", std::strong_ordering::greater},  // unsigned bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare(view_of(c.a), view_of(c.b)), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(BytesSlice::from_bytes(view_of(c.a)) <=> BytesSlice::from_bytes(view_of(c.b)),
              c.want);
  }
}

TEST(DorvBytes, SlicesSharedAcrossThreads) {
  AppendOnlyBytes b;
  std::vector<BytesSlice> slices;
  for (int i = 0; i < 64; ++i) {
    b.push_slice(view_of("chunk-" + std::to_string(i % 10)));
    // Each chunk is 7 bytes, six for "chunk-" and one digit. The 64 chunks total 448 bytes, so the
    // collected slices span several growths.
    slices.push_back(b.slice(b.size() - 7, b.size()));
  }
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own copy of the vector, so the readers share only the underlying
    // bytes. A failed ASSERT here returns from this lambda alone.
    readers.emplace_back([slices, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < slices.size(); ++i) {
          // Copying and dropping slices in four threads at once puts the shared ownership under
          // ThreadSanitizer's eye.
          BytesSlice copy = slices[i];
          const auto narrowed = copy.slice(0, 6);
          ASSERT_EQ(narrowed.as_str(), "chunk-");
          ASSERT_EQ(copy.as_str().back(), static_cast<char>('0' + i % 10)) << t;
        }
      }
    });
  }
  // The owner keeps appending while readers look at earlier bytes.
  for (int i = 0; i < 2000; ++i)
    b.push_slice(view_of("more"));
  // Joining comes first because destroying a joinable std::thread terminates the program. After
  // that the buffer must still hold its first chunk with the slices gone.
  for (auto& r : readers)
    r.join();
  slices.clear();
  EXPECT_EQ(b.slice(0, 7).as_str(), "chunk-0");
}

}  // namespace
}  // namespace dorv::bytes
