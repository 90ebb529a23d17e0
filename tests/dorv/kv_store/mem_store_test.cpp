// MemKvStore: removal markers, compare-and-swap, stacked tables, the three
// export cases, and a model-based run against std::map.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <map>
#include <random>

#include "diagnostic_capture.h"
#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "dorv/kv_store/mem_store.h"
#include "kv_test_util.h"
#include "sstable.h"

namespace dorv::kv_store {
namespace {

using testing::bv;
using testing::sb;
using testing::text;

MemKvStore store_with(std::size_t block_size = 4096, bool encode_none = false) {
  return MemKvStore(MemKvStoreOptions{block_size, CompressionType::lz4, encode_none});
}

std::vector<std::pair<std::string, std::string>> all(const KvStore& s, bool backward = false) {
  return testing::drain(*s.scan(Bound::unbounded(), Bound::unbounded()), backward);
}

TEST(DorvKvMemStore, RemovalMarkersHideOlderTables) {
  MemKvStore older = store_with();
  older.set(bv("k"), sb("old"));
  older.set(bv("j"), sb("1"));
  bytes::BytesSlice image = older.export_all().value();

  MemKvStore s = store_with();
  ASSERT_TRUE(s.import_all(image).has_value());
  EXPECT_EQ(s.get(bv("k")), sb("old"));
  EXPECT_EQ(s.remove(bv("k")), sb("old"));
  EXPECT_EQ(s.remove(bv("k")), std::nullopt);
  EXPECT_EQ(s.get(bv("k")), std::nullopt);
  EXPECT_EQ(s.contains_key(bv("k")), false);
  EXPECT_EQ(s.size(), 1u);
  EXPECT_EQ(all(s), (std::vector<std::pair<std::string, std::string>>{{"j", "1"}}));
  s.set(bv("j"), bytes::BytesSlice());
  EXPECT_EQ(s.empty(), true);

  // Empty keys are never stored.
  s.set(bytes::ByteView{}, sb("x"));
  EXPECT_EQ(s.get(bytes::ByteView{}), std::nullopt);
  EXPECT_EQ(s.contains_key(bytes::ByteView{}), false);
  EXPECT_EQ(s.compare_and_swap(bytes::ByteView{}, std::nullopt, sb("x")), false);
  EXPECT_EQ(s.mem_table_size(), 2u);
}

TEST(DorvKvMemStore, NewerTablesWinAndEncodedMarkersHide) {
  MemKvStore a = store_with();
  a.set(bv("k"), sb("from a"));
  MemKvStore b = store_with(4096, true);
  b.set(bv("k"), sb("from b"));
  MemKvStore s = store_with();
  ASSERT_TRUE(s.import_all(a.export_all().value()).has_value());
  ASSERT_TRUE(s.import_all(b.export_all().value()).has_value());
  EXPECT_EQ(s.get(bv("k")), sb("from b"));

  b.remove(bv("k"));
  bytes::BytesSlice marker_image = b.export_all().value();
  ASSERT_FALSE(marker_image.empty());
  ASSERT_TRUE(s.import_all(marker_image).has_value());
  EXPECT_EQ(s.table_count(), 3u);
  EXPECT_EQ(s.get(bv("k")), std::nullopt);
  EXPECT_EQ(s.contains_key(bv("k")), false);
  EXPECT_EQ(s.size(), 0u);
}

TEST(DorvKvMemStore, CompareAndSwap) {
  MemKvStore s = store_with();
  EXPECT_EQ(s.compare_and_swap(bv("k"), std::nullopt, sb("1")), true);
  EXPECT_EQ(s.compare_and_swap(bv("k"), std::nullopt, sb("2")), false);
  EXPECT_EQ(s.compare_and_swap(bv("k"), bv("x"), sb("2")), false);
  EXPECT_EQ(s.compare_and_swap(bv("k"), bv("1"), sb("2")), true);
  EXPECT_EQ(s.get(bv("k")), sb("2"));
  s.remove(bv("k"));
  EXPECT_EQ(s.compare_and_swap(bv("k"), bv("2"), sb("3")), false);
  EXPECT_EQ(s.compare_and_swap(bv("k"), std::nullopt, sb("3")), true);
  // A swap to an empty value removes the key.
  EXPECT_EQ(s.compare_and_swap(bv("k"), bv("3"), bytes::BytesSlice()), true);
  EXPECT_EQ(s.contains_key(bv("k")), false);
}

TEST(DorvKvMemStore, ExportCases) {
  MemKvStore s = store_with();
  EXPECT_TRUE(s.export_all().value().empty());  // nothing at all
  s.set(bv("gone"), sb("x"));
  s.remove(bv("gone"));
  EXPECT_TRUE(s.export_all().value().empty());  // only markers: nothing changes
  EXPECT_EQ(s.mem_table_size(), 1u);
  EXPECT_TRUE(s.import_all(bytes::BytesSlice()).has_value());
  EXPECT_EQ(s.table_count(), 0u);

  s.set(bv("a"), sb("1"));
  bytes::BytesSlice first = s.export_all().value();
  EXPECT_EQ(s.mem_table_size(), 0u);
  EXPECT_EQ(s.table_count(), 1u);
  bytes::BytesSlice again = s.export_all().value();
  EXPECT_EQ(again.data(), first.data());  // the very same image
  EXPECT_EQ(testing::vec(first),
            testing::hex("44 4f 52 56 00 31 00 00 01 00 e7 54 d0 be 01 00 00 00 05 00 00 00 01 "
                         "00 61 00 01 00 61 4d 89 50 84 0e 00 00 00"));
}

// An export that no image can hold fails and leaves the store as it was, in
// each of the three export cases.
TEST(DorvKvMemStore, ExportBeyondTheImageLimitChangesNothing) {
  const std::string too_long =
      "Unknown Error (sorted table image of 49 bytes exceeds the limit of 40 bytes)";
  MemKvStore fresh(MemKvStoreOptions{4096, CompressionType::lz4, false, 40});
  fresh.set(bv("ab"), sb("1"));
  fresh.set(bv("abc"), sb("2"));
  EXPECT_EQ(testing::error_text(fresh.export_all()), too_long);
  EXPECT_EQ(fresh.mem_table_size(), 2u);
  EXPECT_EQ(fresh.table_count(), 0u);

  // One table (37 bytes, under the limit) and a memtable entry.
  MemKvStore one(MemKvStoreOptions{4096, CompressionType::lz4, false, 40});
  MemKvStore source = store_with();
  source.set(bv("a"), sb("1"));
  bytes::BytesSlice image = source.export_all().value();
  ASSERT_TRUE(one.import_all(image).has_value());
  EXPECT_EQ(one.export_all().value().data(), image.data());  // case 1 returns the image
  one.set(bv("b"), sb("2"));
  auto failed = one.export_all();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(one.table_count(), 1u);
  EXPECT_EQ(one.mem_table_size(), 1u);
  EXPECT_EQ(all(one), (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));

  // Two tables.
  ASSERT_TRUE(one.import_all(image).has_value());
  EXPECT_FALSE(one.export_all().has_value());
  EXPECT_EQ(one.table_count(), 2u);
  EXPECT_EQ(one.mem_table_size(), 1u);
}

// Blocks that no memtable entry falls into are written back byte for byte.
TEST(DorvKvMemStore, ExportReusesUntouchedBlocks) {
  MemKvStore s = store_with(512);
  for (int i = 0; i < 400; ++i) {
    s.set(bv("key" + std::to_string(10000 + i)),
          bytes::BytesSlice::from_vector(std::vector<std::uint8_t>(30, 'a' + i % 7)));
  }
  bytes::BytesSlice before = s.export_all().value();
  auto old_table = SsTable::import_all_with(before, true, true);
  ASSERT_TRUE(old_table.has_value());
  ASSERT_GT(old_table->meta().size(), 10u);

  s.set(bv("key10200"), sb("changed"));
  bytes::BytesSlice after = s.export_all().value();
  auto new_table = SsTable::import_all_with(after, true, true);
  ASSERT_TRUE(new_table.has_value());
  auto block_bytes = [](const SsTable& t, std::size_t i) {
    std::size_t end = i + 1 < t.meta().size() ? t.meta()[i + 1].offset : t.meta_offset();
    auto v = t.data().bytes().subspan(t.meta()[i].offset, end - t.meta()[i].offset);
    return std::vector<std::uint8_t>(v.begin(), v.end());
  };
  // The first block and the last block are untouched and identical.
  EXPECT_EQ(block_bytes(*old_table, 0), block_bytes(*new_table, 0));
  EXPECT_EQ(block_bytes(*old_table, old_table->meta().size() - 1),
            block_bytes(*new_table, new_table->meta().size() - 1));
  EXPECT_EQ(new_table->get(bv("key10200")), sb("changed"));
  EXPECT_EQ((*s.get(bv("key10399")))->size(), 30u);
}

TEST(DorvKvMemStore, ScansFromBothEnds) {
  MemKvStore s = store_with(128);
  for (int i = 0; i < 50; i += 2) {
    s.set(bv("t" + std::to_string(100 + i)), sb("table"));
  }
  ASSERT_FALSE(s.export_all().value().empty());
  for (int i = 1; i < 50; i += 4) {
    s.set(bv("t" + std::to_string(100 + i)), sb("mem"));
  }
  s.remove(bv("t110"));
  auto forward = all(s);
  EXPECT_EQ(forward, all(s, true));
  EXPECT_EQ(forward.size(), 25u + 13u - 1u);
  auto it = s.scan(Bound::unbounded(), Bound::unbounded());
  std::size_t seen = 0;
  bool front = true;
  while (*(front ? it->next() : it->next_back())) {
    ++seen;
    front = !front;
  }
  EXPECT_EQ(seen, forward.size());
  auto skip = s.scan(Bound::included(bv("t120")), Bound::excluded(bv("t130")));
  EXPECT_EQ((*skip->nth(2))->first.as_str(), "t122");
  EXPECT_EQ((*skip->nth_back(1))->first.as_str(), "t128");
  auto none = s.scan(Bound::included(bv("t2")), Bound::included(bv("t1")));
  EXPECT_EQ(none->next(), std::nullopt);
  EXPECT_EQ(none->next_back(), std::nullopt);
}

TEST(DorvKvMemStore, SizeAndCloneStore) {
  MemKvStore s = store_with();
  s.set(bv("ab"), sb("123"));
  bytes::BytesSlice image = s.export_all().value();
  s.set(bv("c"), sb("4"));
  s.remove(bv("d"));
  EXPECT_EQ(s.byte_size(), image.size() + 2 + 1);
  KvStoreHandle copy = s.clone_store();
  std::lock_guard lock(copy->mutex);
  copy->store->set(bv("c"), sb("changed"));
  EXPECT_EQ(s.get(bv("c")), sb("4"));
  EXPECT_EQ(copy->store->get(bv("ab")), sb("123"));
  EXPECT_NE(s.debug().find("MemKvStore { mem_table: {b\"c\": b\"4\", b\"d\": b\"\"}"),
            std::string::npos);
}

TEST(DorvKvMemStore, DamagedImportsLeaveTheStoreUnchanged) {
  MemKvStore s = store_with();
  s.set(bv("a"), sb("1"));
  auto result = s.import_all(sb("DORV\x01xxxxxxxx"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            "Decode error: (Invalid schema version 1, current support max version is 0)");
  EXPECT_EQ(s.table_count(), 0u);
  EXPECT_EQ(s.get(bv("a")), sb("1"));
}

// An image of keys d000..d299 in blocks of 256 bytes, stored raw, whose
// second block has its entry count zeroed and its checksum recomputed: the
// checked import accepts it, but the block does not decode.
struct DamagedImage {
  bytes::BytesSlice image;
  std::string first_damaged_key;  // the damaged block's first key
  std::string last_damaged_key;
};

DamagedImage damaged_image() {
  MemKvStore source(MemKvStoreOptions{256, CompressionType::none, false});
  for (int i = 0; i < 300; ++i) {
    (void)source.set(bv("d" + std::to_string(1000 + i)), sb("value " + std::to_string(i)));
  }
  std::vector<std::uint8_t> image = testing::vec(source.export_all().value());
  auto table = SsTable::import_all_with(bytes::BytesSlice::from_vector(image), true, true).value();
  const BlockMeta& damaged = table.meta()[1];
  const std::size_t end = table.meta()[2].offset;
  // The raw block ends in its u16 entry count, then the u32 checksum.
  image[end - 6] = 0;
  image[end - 5] = 0;
  const std::uint32_t sum =
      XXH32(image.data() + damaged.offset, end - 4 - damaged.offset, 0x56524F44);
  std::memcpy(image.data() + end - 4, &sum, 4);
  return {bytes::BytesSlice::from_vector(std::move(image)), text(damaged.first_key),
          text(*damaged.last_key)};
}

// A block that passes its checksum but does not decode is loud and lossless:
// its reads answer the engine's error (noted once to the diagnostics sink),
// the other blocks stay readable, and no export drops it.
TEST(DorvKvMemStore, DamagedBlockFailsItsReadsAndEveryExport) {
  const DamagedImage damaged = damaged_image();
  const std::string corrupted =
      "Decode error: The data is either corrupted or originates from an older version that is "
      "incompatible due to a breaking change.";
  dorv::testing::DiagnosticCapture notes;

  // An export that meets the damage on its own way refuses and changes nothing.
  MemKvStore s = store_with();
  ASSERT_TRUE(s.import_all(damaged.image).has_value());
  ASSERT_TRUE(s.set(bv("d9999"), sb("new")).has_value());
  EXPECT_EQ(testing::error_text(s.export_all()), corrupted);
  EXPECT_EQ(s.table_count(), 1u);
  EXPECT_EQ(s.mem_table_size(), 1u);
  EXPECT_EQ(notes.take(),
            (std::vector<std::string>{"block 1 of a sorted table does not decode: Decode error: "
                                      "(Invalid bytes)"}));

  EXPECT_EQ(testing::error_text(s.get(bv(damaged.first_damaged_key))), corrupted);
  EXPECT_EQ(testing::error_text(s.get(bv(damaged.last_damaged_key))), corrupted);
  EXPECT_EQ(testing::error_text(s.contains_key(bv(damaged.last_damaged_key))), corrupted);
  EXPECT_EQ(
      testing::error_text(s.compare_and_swap(bv(damaged.first_damaged_key), std::nullopt, sb("x"))),
      corrupted);
  EXPECT_EQ(testing::error_text(s.remove(bv(damaged.first_damaged_key))), corrupted);
  EXPECT_EQ(testing::error_text(s.size()), corrupted);
  EXPECT_EQ(s.mem_table_size(), 1u);  // the failed swap and removal wrote nothing
  // Keys outside the damaged block read as before, from both ends.
  EXPECT_EQ(s.get(bv("d1000")), sb("value 0"));
  EXPECT_EQ(s.get(bv("d1299")), sb("value 299"));
  EXPECT_EQ(s.get(bv("d9999")), sb("new"));
  auto head = s.scan(Bound::unbounded(), Bound::included(bv("d1003")));
  EXPECT_EQ(testing::drain(*head).size(), 4u);
  auto tail = s.scan(Bound::included(bv("d1298")), Bound::unbounded());
  EXPECT_EQ(testing::drain(*tail, true),
            (std::vector<std::pair<std::string, std::string>>{
                {"d1298", "value 298"}, {"d1299", "value 299"}, {"d9999", "new"}}));
  // A walk across the damaged block fails there and stays failed.
  auto across = s.scan(Bound::unbounded(), Bound::unbounded());
  bool failed = false;
  for (int i = 0; i < 400 && !failed; ++i) {
    auto step = across->next();
    ASSERT_TRUE(!step || *step);
    failed = !step;
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(testing::error_text(across->next()), corrupted);
  EXPECT_EQ(testing::error_text(s.scan(Bound::unbounded(), Bound::unbounded())->next_back()), "ok");
  EXPECT_TRUE(notes.take().empty());  // the damage is noted once, not on every read

  // Once the store knows, no export is written, not even of the image as it
  // was imported, and neither does its clone's.
  MemKvStore known = store_with();
  ASSERT_TRUE(known.import_all(damaged.image).has_value());
  EXPECT_EQ(testing::error_text(known.export_all()), "ok");  // nothing read yet: the very image
  EXPECT_EQ(testing::error_text(known.get(bv(damaged.first_damaged_key))), corrupted);
  EXPECT_EQ(testing::error_text(known.export_all()), corrupted);
  KvStoreHandle clone = known.clone_store();
  EXPECT_EQ(testing::error_text(clone->store->export_all()), corrupted);
  // Stacked under a newer table, the damage still stops the merge.
  MemKvStore stacked = store_with();
  ASSERT_TRUE(stacked.import_all(damaged.image).has_value());
  MemKvStore newer = store_with();
  ASSERT_TRUE(newer.set(bv("e"), sb("1")).has_value());
  ASSERT_TRUE(stacked.import_all(newer.export_all().value()).has_value());
  EXPECT_EQ(testing::error_text(stacked.export_all()), corrupted);
  EXPECT_EQ(stacked.table_count(), 2u);
  EXPECT_EQ(notes.take().size(), 2u);  // one note for each store that read the block
}

// A key longer than the image can carry is refused, not dropped: the caller
// learns that its write did not happen.
TEST(DorvKvMemStore, OverlongKeysAreRefused) {
  MemKvStore s = store_with();
  const std::string longest(kMaxKeySize, 'k');
  const std::string too_long(kMaxKeySize + 1, 'k');
  const std::string refused =
      "Invalid argument (a key of 65536 bytes is longer than the 65535 bytes a store key may "
      "have)";
  EXPECT_EQ(testing::error_text(s.set(bv(too_long), sb("v"))), refused);
  EXPECT_EQ(testing::error_text(s.compare_and_swap(bv(too_long), std::nullopt, sb("v"))), refused);
  EXPECT_EQ(s.remove(bv(too_long)), std::nullopt);
  EXPECT_EQ(s.get(bv(too_long)), std::nullopt);
  EXPECT_EQ(s.mem_table_size(), 0u);

  ASSERT_TRUE(s.set(bv(longest), sb("v")).has_value());
  EXPECT_EQ(s.compare_and_swap(bv(longest), bv("v"), sb("w")), true);
  MemKvStore back = store_with();
  ASSERT_TRUE(back.import_all(s.export_all().value()).has_value());
  EXPECT_EQ(back.get(bv(longest)), sb("w"));
}

// Random operations, imports and exports against an ordered-map model.
TEST(DorvKvMemStore, AgreesWithAnOrderedMapModel) {
  std::mt19937_64 rng(2024);
  for (int round = 0; round < 6; ++round) {
    bool encode_none = round % 2 == 1;
    MemKvStore s = store_with(round < 3 ? 256 : 4096, encode_none);
    std::map<std::string, std::string> model;
    auto key = [&] { return "k" + std::to_string(rng() % 400); };
    for (int step = 0; step < 2500; ++step) {
      int op = static_cast<int>(rng() % 100);
      std::string k = key();
      if (op < 45) {
        std::string v(rng() % 40 + (rng() % 50 == 0 ? 5000 : 0),
                      static_cast<char>('a' + rng() % 26));
        s.set(bv(k), sb(v));
        if (v.empty()) {
          model.erase(k);  // an empty value removes the key
        } else {
          model[k] = v;
        }
      } else if (op < 60) {
        auto expected = model.count(k) ? std::optional(model[k]) : std::nullopt;
        EXPECT_EQ(s.remove(bv(k)).value(), expected ? std::optional(sb(*expected)) : std::nullopt);
        model.erase(k);
      } else if (op < 70) {
        bool present = model.count(k) > 0;
        std::optional<std::string> guess =
            rng() % 2 ? std::nullopt : std::optional(present ? model[k] : std::string("x"));
        bool should = present ? guess && *guess == model[k] : !guess;
        EXPECT_EQ(
            s.compare_and_swap(bv(k), guess ? std::optional(bv(*guess)) : std::nullopt, sb("cas")),
            should);
        if (should) {
          model[k] = "cas";
        }
      } else if (op < 80) {
        auto got = s.get(bv(k)).value();
        auto it = model.find(k);
        EXPECT_EQ(got.has_value(), it != model.end());
        if (got && it != model.end()) {
          EXPECT_EQ(text(*got), it->second);
        }
        EXPECT_EQ(s.contains_key(bv(k)), it != model.end());
      } else if (op < 88) {
        std::string a = key(), b = key();
        if (b < a) {
          std::swap(a, b);
        }
        bool a_excl = rng() % 2, b_excl = rng() % 2;
        if (a == b && (a_excl || b_excl)) {
          continue;
        }
        auto it = s.scan(a_excl ? Bound::excluded(bv(a)) : Bound::included(bv(a)),
                         b_excl ? Bound::excluded(bv(b)) : Bound::included(bv(b)));
        std::vector<std::string> got;
        for (const auto& [gk, gv] : testing::drain(*it, rng() % 2)) {
          got.push_back(gk + "=" + gv);
        }
        std::vector<std::string> expected;
        for (auto m = a_excl ? model.upper_bound(a) : model.lower_bound(a);
             m != model.end() && (b_excl ? m->first < b : m->first <= b); ++m) {
          expected.push_back(m->first + "=" + m->second);
        }
        EXPECT_EQ(got, expected);
      } else if (op < 95) {
        bytes::BytesSlice image = s.export_all().value();
        EXPECT_EQ(testing::vec(s.export_all().value()), testing::vec(image));  // repeated export
        EXPECT_LE(s.table_count(), 1u);
        if (rng() % 3 == 0) {
          // Start over from the image, as a peer that loads it would.
          MemKvStore fresh = store_with(round < 3 ? 256 : 4096, encode_none);
          ASSERT_TRUE(fresh.import_all(image).has_value());
          s = std::move(fresh);
        }
      } else {
        // Stack a second table holding a few newer writes. The memtable
        // outranks every table, so it is exported first.
        ASSERT_TRUE(s.export_all().has_value());
        if (s.mem_table_size() != 0) {
          continue;
        }
        MemKvStore other = store_with(256, encode_none);
        for (int i = 0; i < 5; ++i) {
          std::string k2 = key();
          std::string v = "stacked" + std::to_string(step);
          other.set(bv(k2), sb(v));
          model[k2] = v;
        }
        ASSERT_TRUE(s.import_all(other.export_all().value()).has_value());
      }
    }
    EXPECT_EQ(s.size(), model.size());
    std::vector<std::pair<std::string, std::string>> expected(model.begin(), model.end());
    EXPECT_EQ(all(s), expected);
    EXPECT_EQ(all(s, true), expected);
    bytes::BytesSlice image = s.export_all().value();
    auto table = SsTable::import_all_with(image, true, true);
    ASSERT_EQ(table.has_value(), !model.empty());
  }
}

}  // namespace
}  // namespace dorv::kv_store
