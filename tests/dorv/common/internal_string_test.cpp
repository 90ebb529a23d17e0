// InternalString forms, comparisons, serialization, and the interned set.
#include "dorv/common/internal_string.h"

#include <gtest/gtest.h>

#include <thread>

#include "dorv/common/detail/string_set_probe.h"
#include "dorv/common/hash.h"

namespace dorv::common {
namespace {

// The limit is seven bytes, not characters: "abcdefg" still fits, "abcdefgh" does not, and "é"
// counts as two bytes in UTF-8.
TEST(DorvInternalString, FormChosenByLength) {
  EXPECT_TRUE(InternalString("").is_inline());
  EXPECT_TRUE(InternalString("abcdefg").is_inline());
  EXPECT_TRUE(InternalString("é").is_inline());
  EXPECT_FALSE(InternalString("abcdefgh").is_inline());
  EXPECT_EQ(InternalString("abcdefg").as_str(), "abcdefg");
  EXPECT_EQ(InternalString("abcdefgh").as_str(), "abcdefgh");
  EXPECT_EQ(InternalString().as_str(), "");
}

TEST(DorvInternalString, InterningSharesAndReleases) {
  const std::string text = "interning-test-text";
  // The text is longer than seven bytes, so it goes to the shared set. It must be absent at first,
  // or a handle held elsewhere would spoil the last check.
  ASSERT_FALSE(detail::is_interned(text));
  {
    InternalString a(text);
    InternalString b(text);
    EXPECT_EQ(a.as_str().data(), b.as_str().data()) << "one copy";
    EXPECT_TRUE(detail::is_interned(text));
    // A copied and a moved handle join in, so a reference miscounted by either would leave the
    // text interned after the block.
    InternalString c = a;
    InternalString d = std::move(b);
    EXPECT_EQ(d, c);
  }
  // All handles died with the block, and the last one must have taken the entry with it.
  EXPECT_FALSE(detail::is_interned(text));
}

TEST(DorvInternalString, ComparisonAndHash) {
  EXPECT_LT(InternalString("ab"), InternalString("abc"));
  EXPECT_LT(InternalString("abc"), InternalString("abd"));
  EXPECT_LT(InternalString("abcdefgh1"), InternalString("abcdefgh2"));
  EXPECT_EQ(InternalString("abcdefghij"), std::string_view("abcdefghij"));
  // The hash must equal that of the plain text for the interned form here and the inline form
  // below, so it cannot depend on an address or on the form.
  EXPECT_EQ(InternalStringHash{}(InternalString("abcdefghij")), hash_text("abcdefghij"));
  EXPECT_EQ(InternalStringHash{}(InternalString("ab")), hash_text("ab"));
}

TEST(DorvInternalString, TextForms) {
  EXPECT_EQ(to_string(InternalString("key")), "key");
  EXPECT_EQ(to_debug_string(InternalString("a\"b")), "InternalString(\"a\\\"b\")");
}

TEST(DorvInternalString, SerializedForm) {
  std::vector<std::uint8_t> out;
  InternalString("hi").write_to(out);
  // A length byte comes first, then the text without a terminator.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{2, 'h', 'i'}));
  WireReader in(out);
  EXPECT_EQ(InternalString::read_from(in), InternalString("hi"));
  // The length is right, but c3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so the
  // reader must refuse the text.
  const std::vector<std::uint8_t> bad = {2, 0xc3, 0x28};
  WireReader in2(bad);
  EXPECT_FALSE(InternalString::read_from(in2).has_value());
}

TEST(DorvInternalString, SweepRemovesUnsharedEntriesAtThreshold) {
  // Read at run time rather than assumed, since the set is shared by the process and may have
  // grown before this test.
  const std::size_t threshold = detail::string_set_sweep_threshold();
  EXPECT_GE(threshold, 65536u);
  // Grow the set past the threshold while keeping every handle: nothing can
  // be swept, but the threshold doubles.
  std::vector<InternalString> kept;
  // The index makes each text distinct and the prefix makes it too long for the inline form, so
  // every pass adds an entry.
  for (std::size_t i = 0; detail::string_set_capacity() < threshold; ++i) {
    kept.emplace_back("sweep-kept-" + std::to_string(i));
  }
  // The loop stops once the capacity has reached the threshold; this one further insertion must
  // find the threshold doubled.
  kept.emplace_back("sweep-kept-last");
  EXPECT_EQ(detail::string_set_sweep_threshold(), threshold * 2);
  // Both numbers are taken before the release, so entries held elsewhere cancel out in the
  // comparison.
  const std::size_t count = detail::interned_string_count();
  const std::size_t held = kept.size();
  kept.clear();
  EXPECT_EQ(detail::interned_string_count(), count - held) << "released texts leave the set";
  EXPECT_FALSE(detail::is_interned("sweep-kept-0"));
}

TEST(DorvInternalString, ReleasesShrinkASparseSet) {
  std::vector<InternalString> held;
  for (int i = 0; i < 2000; ++i)
    held.emplace_back("shrink-test-" + std::to_string(i));
  const std::size_t grown = detail::string_set_capacity();
  EXPECT_GE(grown, 2000u);
  held.clear();
  // With all 2000 handles gone, the capacity must fall below a quarter of its peak without any new
  // insertion.
  EXPECT_LT(detail::string_set_capacity(), grown / 4) << "capacity follows the entries down";
}

TEST(DorvInternalString, ConcurrentInternAndRelease) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        // Only 17 texts for four threads, so the threads keep creating and releasing the same
        // entries at the same time.
        InternalString a("shared-text-" + std::to_string(i % 17));
        InternalString b = a;
        EXPECT_EQ(a, b);
      }
    });
  }
  // Joining must come before the checks, because a handle still alive in a running thread would
  // keep its text interned.
  for (auto& th : threads)
    th.join();
  for (int i = 0; i < 17; ++i)
    EXPECT_FALSE(detail::is_interned("shared-text-" + std::to_string(i)));
}

}  // namespace
}  // namespace dorv::common
