// The key-value wrapper: every operation over a real in-memory store, the two
// whole-store filters, independent clones and use from several threads.
#include "dorv/internal/utils/kv_wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace dorv::internal {
namespace {

bytes::BytesSlice value(std::string_view text) {
  return bytes::BytesSlice::from_bytes(bytes::view_of(text));
}
std::vector<std::uint8_t> key(std::string_view text) {
  return {text.begin(), text.end()};
}
// The view borrows its text, so it must not outlive it. The oversized key below passes a temporary
// string, which lives until the end of the full expression and so covers the insert and the
// reading of its error.
bytes::ByteView view(std::string_view text) {
  return bytes::view_of(text);
}

// The entries as text pairs, in the order the wrapper lists them.
std::vector<std::pair<std::string, std::string>> entries(const KvWrapper& kv) {
  std::vector<std::pair<std::string, std::string>> out;
  // The result is held in a local because a loop straight over value() of a temporary could read
  // an object that is already destroyed.
  const auto all = kv.scan_all_entries().value();
  for (const auto& [k, v] : all) {
    out.emplace_back(std::string(k.as_str()), std::string(v.as_str()));
  }
  return out;
}

// Builds a fresh in-memory store by inserting the pairs one by one. A failed insert is recorded
// with EXPECT, since ASSERT returns void and cannot be used in a function that returns a value, so
// the store is handed back even then.
KvWrapper filled(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  auto kv = KvWrapper::new_mem();
  for (const auto& [k, v] : pairs) {
    EXPECT_TRUE(kv.insert(view(k), value(v)).has_value());
  }
  return kv;
}

TEST(KvWrapper, BasicOperations) {
  auto kv = KvWrapper::new_mem();
  EXPECT_EQ(kv.is_empty(), true);
  EXPECT_TRUE(kv.keys().value().empty());
  EXPECT_TRUE(kv.scan_all_entries().value().empty());
  // Inserting b before a makes the listing below prove ascending key order rather than insertion
  // order.
  ASSERT_TRUE(kv.insert(view("b"), value("2")).has_value());
  ASSERT_TRUE(kv.insert(view("a"), value("1")).has_value());
  // The byte 0xFF never occurs in valid UTF-8, so this key shows that keys are handled as raw
  // bytes.
  ASSERT_TRUE(kv.insert(view("c\xFF"), value("3")).has_value());
  EXPECT_EQ(kv.is_empty(), false);
  EXPECT_EQ(kv.get(view("a")), value("1"));
  EXPECT_EQ(kv.get(view("z")), std::nullopt);
  EXPECT_EQ(entries(kv), (decltype(entries(kv)){{"a", "1"}, {"b", "2"}, {"c\xFF", "3"}}));
  EXPECT_EQ(kv.keys(), (KeySet{key("a"), key("b"), key("c\xFF")}));
  EXPECT_EQ(kv.remove(view("b")), value("2"));
  // Removing a key that is no longer there succeeds with an empty optional; it is not an error.
  EXPECT_EQ(kv.remove(view("b")), std::nullopt);
  EXPECT_EQ(kv.keys(), (KeySet{key("a"), key("c\xFF")}));
  // The store's refusal comes through: the write did not happen.
  EXPECT_EQ(kv.insert(view(std::string(70'000, 'k')), value("v")).error().message(),
            "Invalid argument (a key of 70000 bytes is longer than the 65535 bytes a store key "
            "may have)");
  EXPECT_EQ(kv.keys().value().size(), 2u);
}

TEST(KvWrapper, ExportAndImportRoundTrip) {
  const auto source = filled({{"k1", "v1"}, {"k2", "v2"}});
  const auto image = source.export_all();
  ASSERT_TRUE(image);
  auto target = KvWrapper::new_mem();
  ASSERT_TRUE(target.import(*image));
  // Compared entry by entry, so the test does not depend on the layout of the exported image.
  EXPECT_EQ(entries(target), entries(source));

  auto refused = KvWrapper::new_mem();
  EXPECT_FALSE(refused.import(value("not an image")));
  EXPECT_EQ(refused.is_empty(), true);
}

TEST(KvWrapper, RetainKeys) {
  struct Case {
    const char* name;
    KeySet keep;
    std::vector<std::pair<std::string, std::string>> left;
  };
  const Case cases[] = {
      {"empty set empties the store", {}, {}},
      {"every key changes nothing",
       {key("a"), key("b"), key("c")},
       {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {"unknown keys are ignored", {key("b"), key("x")}, {{"b", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own store, because retain_keys deletes from the one it is called on.
    auto kv = filled({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    ASSERT_TRUE(kv.retain_keys(c.keep).has_value());
    EXPECT_EQ(entries(kv), c.left);
  }
}

TEST(KvWrapper, RemoveSame) {
  auto kv = filled({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const auto other = filled({{"a", "1"}, {"b", "changed"}, {"z", "9"}});
  ASSERT_TRUE(kv.remove_same(other).has_value());
  // An entry goes when both key and value match: a is equal in both, b differs in value, c is
  // missing from other, and z, which exists in other alone, is not brought over.
  EXPECT_EQ(entries(kv), (decltype(entries(kv)){{"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(entries(other).size(), 3u);

  // A value that is a prefix of the other's is not equal.
  auto prefix = filled({{"a", "12"}});
  ASSERT_TRUE(prefix.remove_same(filled({{"a", "1"}})).has_value());
  EXPECT_EQ(entries(prefix).size(), 1u);

  // Copying the wrapper gives a second handle to the same store, unlike clone. remove_same then
  // deletes from the very store it compares with; b and c each equal themselves, so nothing is
  // left.
  KvWrapper same = kv;
  ASSERT_TRUE(same.shares_store_with(kv));
  ASSERT_TRUE(kv.remove_same(same).has_value());
  EXPECT_EQ(kv.is_empty(), true);
}

TEST(KvWrapper, CloneIsIndependentBothWays) {
  auto source = filled({{"a", "1"}});
  auto copy = source.clone();
  EXPECT_FALSE(copy.shares_store_with(source));
  ASSERT_TRUE(copy.insert(view("b"), value("2")).has_value());
  EXPECT_EQ(source.get(view("b")), std::nullopt);
  ASSERT_TRUE(source.insert(view("c"), value("3")).has_value());
  EXPECT_EQ(copy.get(view("c")), std::nullopt);
  ASSERT_TRUE(source.remove(view("a")).has_value());
  // The copy keeps a after the source has removed it, so deletions stay apart as well as
  // insertions.
  EXPECT_EQ(copy.get(view("a")), value("1"));
}

TEST(KvWrapper, SeveralThreadsShareOneWrapper) {
  auto kv = KvWrapper::new_mem();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread works through its own copy of the wrapper. The final count, read through the
    // outer one, can reach 800 because the copies share one store; mutable lets the lambda call
    // non-const members on its copy.
    threads.emplace_back([kv, t]() mutable {
      for (int i = 0; i < 200; ++i) {
        const std::string k = std::to_string(t) + ":" + std::to_string(i);
        EXPECT_TRUE(kv.insert(view(k), value(k)).has_value());
        // The thread number in the key keeps other threads from writing it, so the value read back
        // is certain even while they insert.
        EXPECT_EQ(kv.get(view(k)), value(k));
        (void)kv.keys();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // Four threads with 200 distinct keys each, from 0:0 to 3:199, make 800; a lost insert would
  // lower the number.
  EXPECT_EQ(kv.keys().value().size(), 800u);
}

}  // namespace
}  // namespace dorv::internal
