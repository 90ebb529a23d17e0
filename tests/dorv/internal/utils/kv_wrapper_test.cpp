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
bytes::ByteView view(std::string_view text) {
  return bytes::view_of(text);
}

// The entries as text pairs, in the order the wrapper lists them.
std::vector<std::pair<std::string, std::string>> entries(const KvWrapper& kv) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : kv.scan_all_entries()) {
    out.emplace_back(std::string(k.as_str()), std::string(v.as_str()));
  }
  return out;
}

KvWrapper filled(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  auto kv = KvWrapper::new_mem();
  for (const auto& [k, v] : pairs) {
    kv.insert(view(k), value(v));
  }
  return kv;
}

TEST(KvWrapper, BasicOperations) {
  auto kv = KvWrapper::new_mem();
  EXPECT_TRUE(kv.is_empty());
  EXPECT_TRUE(kv.keys().empty());
  EXPECT_TRUE(kv.scan_all_entries().empty());
  kv.insert(view("b"), value("2"));
  kv.insert(view("a"), value("1"));
  kv.insert(view("c\xFF"), value("3"));
  EXPECT_FALSE(kv.is_empty());
  EXPECT_EQ(kv.get(view("a"))->as_str(), "1");
  EXPECT_FALSE(kv.get(view("z")));
  EXPECT_EQ(entries(kv), (decltype(entries(kv)){{"a", "1"}, {"b", "2"}, {"c\xFF", "3"}}));
  EXPECT_EQ(kv.keys(), (KeySet{key("a"), key("b"), key("c\xFF")}));
  EXPECT_EQ(kv.remove(view("b"))->as_str(), "2");
  EXPECT_FALSE(kv.remove(view("b")));
  EXPECT_EQ(kv.keys(), (KeySet{key("a"), key("c\xFF")}));
}

TEST(KvWrapper, ExportAndImportRoundTrip) {
  const auto source = filled({{"k1", "v1"}, {"k2", "v2"}});
  const auto image = source.export_all();
  ASSERT_TRUE(image);
  auto target = KvWrapper::new_mem();
  ASSERT_TRUE(target.import(*image));
  EXPECT_EQ(entries(target), entries(source));

  auto refused = KvWrapper::new_mem();
  EXPECT_FALSE(refused.import(value("not an image")));
  EXPECT_TRUE(refused.is_empty());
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
    auto kv = filled({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    kv.retain_keys(c.keep);
    EXPECT_EQ(entries(kv), c.left);
  }
}

TEST(KvWrapper, RemoveSame) {
  auto kv = filled({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const auto other = filled({{"a", "1"}, {"b", "changed"}, {"z", "9"}});
  kv.remove_same(other);
  EXPECT_EQ(entries(kv), (decltype(entries(kv)){{"b", "2"}, {"c", "3"}}));
  EXPECT_EQ(entries(other).size(), 3u);

  // A value that is a prefix of the other's is not equal.
  auto prefix = filled({{"a", "12"}});
  prefix.remove_same(filled({{"a", "1"}}));
  EXPECT_EQ(entries(prefix).size(), 1u);

  KvWrapper same = kv;
  ASSERT_TRUE(same.shares_store_with(kv));
  kv.remove_same(same);
  EXPECT_TRUE(kv.is_empty());
}

TEST(KvWrapper, CloneIsIndependentBothWays) {
  auto source = filled({{"a", "1"}});
  auto copy = source.clone();
  EXPECT_FALSE(copy.shares_store_with(source));
  copy.insert(view("b"), value("2"));
  EXPECT_FALSE(source.get(view("b")));
  source.insert(view("c"), value("3"));
  EXPECT_FALSE(copy.get(view("c")));
  source.remove(view("a"));
  EXPECT_EQ(copy.get(view("a"))->as_str(), "1");
}

TEST(KvWrapper, SeveralThreadsShareOneWrapper) {
  auto kv = KvWrapper::new_mem();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([kv, t]() mutable {
      for (int i = 0; i < 200; ++i) {
        const std::string k = std::to_string(t) + ":" + std::to_string(i);
        kv.insert(view(k), value(k));
        EXPECT_EQ(kv.get(view(k))->as_str(), k);
        (void)kv.keys();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(kv.keys().size(), 800u);
}

}  // namespace
}  // namespace dorv::internal
