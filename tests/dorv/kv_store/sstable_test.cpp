// Sorted tables: exact images, every import check, checksums, lookups,
// scans with bounds and the block cache.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <xxhash.h>

#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "kv_test_util.h"
#include "sstable.h"

namespace dorv::kv_store {
namespace {

using testing::bv;
using testing::hex;
using testing::sb;
using testing::text;

// Exercises sorted tables from raw image up to iterator and cache. The tests get a table either by
// building it from key/value pairs or by importing bytes, often ones damaged on purpose, and then
// compare images, messages, lookups and scans. Entries are passed in ascending key order, and
// small block sizes force several blocks where a test has to cross block borders. Lookups fill the
// cache a table owns, so some tests count its entries to see which blocks were touched. The last
// tests drive the cache directly, with loaders that count their calls.
SsTable build(const std::vector<std::pair<std::string, std::string>>& entries,
              std::size_t block_size = 4096, CompressionType type = CompressionType::lz4) {
  SsTableBuilder b(block_size, type, false);
  for (const auto& [k, v] : entries) {
    b.add(bv(k), bv(v));
  }
  return std::move(b).build().value();
}

// Turns an import into one comparable string, "ok" or the error message, so accepted and refused
// images go through the same equality check. Validation stays off here; only the checksum switch
// varies.
std::string import_error(const std::vector<std::uint8_t>& image, bool checked = true) {
  auto t = SsTable::import_all_with(bytes::BytesSlice::from_vector(image), false, checked);
  return t ? "ok" : t.error().message();
}

// Layout of the 37 bytes: 4 magic bytes and a schema byte, then the block at 5 (value 31, offset
// 0, count 1, 4-byte checksum), then the meta at 14 (count 1, block offset 5, first key,
// compression byte, last key, checksum), and finally the meta offset 0e. The key "a" appears only
// in the meta, not in the block. Several tests patch this image by fixed position, so a layout
// change shifts their indexes too.
const char* const kOneEntry =
    "44 4f 52 56 00 31 00 00 01 00 e7 54 d0 be 01 00 00 00 05 00 00 00 01 00 61 00 01 00 61 "
    "4d 89 50 84 0e 00 00 00";
// Here the block also holds the bytes of its second key, while "ab" is again found only in the
// meta. The block takes bytes 5 to 22, so the meta starts at 23, which is the trailing 17 in hex.
const char* const kTwoEntries =
    "44 4f 52 56 00 31 00 03 00 61 62 63 32 00 00 01 00 02 00 9d 0d 80 79 01 00 00 00 05 00 00 00 "
    "02 00 61 62 00 03 00 61 62 63 ea f7 65 dc 17 00 00 00";

TEST(DorvKvSsTable, ExactImages) {
  EXPECT_EQ(testing::vec(build({{"a", "1"}}).data()), hex(kOneEntry));
  EXPECT_EQ(testing::vec(build({{"ab", "1"}, {"abc", "2"}}).data()), hex(kTwoEntries));
  // The same image as the default lz4 build above: a block this small is stored uncompressed and
  // its meta says so.
  EXPECT_EQ(testing::vec(build({{"a", "1"}}, 4096, CompressionType::none).data()), hex(kOneEntry));
  // Both import modes must accept a well-formed image and give the same answers.
  for (bool validate : {false, true}) {
    auto t =
        SsTable::import_all_with(bytes::BytesSlice::from_vector(hex(kTwoEntries)), validate, true);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->get(bv("abc")), sb("2"));
    EXPECT_EQ(t->first_key(), sb("ab"));
    EXPECT_EQ(t->last_key(), sb("abc"));
  }
}

TEST(DorvKvSsTable, DebugForms) {
  SsTable one = build({{"a", "1"}});
  EXPECT_EQ(one.meta()[0].debug(),
            "BlockMeta { offset: 5, is_large: false, compression_type: None, first_key: b\"a\", "
            "last_key: Some(b\"a\") }");
  // A 5000-byte value exceeds the 4096-byte block size and so becomes a large block, whose meta
  // carries no last key.
  SsTable large = build({{"big", std::string(5000, 'x')}}, 4096, CompressionType::none);
  EXPECT_EQ(large.meta()[0].debug(),
            "BlockMeta { offset: 5, is_large: true, compression_type: None, first_key: b\"big\", "
            "last_key: None }");
  std::string table = one.debug();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // doubled backslash expects the schema byte printed as an escape, not as a raw zero.
  EXPECT_EQ(table.rfind("SsTable { data: b\"DORV\\x00", 0), 0u) << table;
  EXPECT_NE(table.find(", first_key: b\"a\", last_key: b\"a\", meta: [BlockMeta { offset: 5"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("meta_offset: 14, block_cache: "), std::string::npos) << table;
}

TEST(DorvKvSsTable, ImportChecksAndMessages) {
  auto good = hex(kOneEntry);
  // Patches one byte without renewing any checksum. In the good image, 0 is the magic, 4 the
  // schema, 5 the block's value, 14 the low byte of the count and 24 the first key.
  auto with = [&](std::size_t at, std::uint8_t byte) {
    auto copy = good;
    copy[at] = byte;
    return copy;
  };
  auto with_meta_offset = [&](std::uint32_t v) {
    auto copy = good;
    // The last four bytes hold the meta offset, so they are cut off and written anew.
    copy.resize(copy.size() - 4);
    common::put_le<std::uint32_t>(copy, v);
    return copy;
  };
  // Rewrites the meta entries and their checksum, keeping the image valid
  // up to the change under test.
  auto with_meta = [&](const std::string& entries_hex, std::uint32_t count = 1) {
    // The first 14 bytes are the header and the untouched block, whose own checksum therefore
    // still holds. That length is also the meta offset appended at the end.
    std::vector<std::uint8_t> image(good.begin(), good.begin() + 14);
    common::put_le<std::uint32_t>(image, count);
    auto entries = hex(entries_hex);
    image.insert(image.end(), entries.begin(), entries.end());
    // The checksum covers the entries but not the count before them. Without a matching sum, the
    // malformed entries would be reported as a checksum mismatch and the check under test would
    // not show.
    common::put_le<std::uint32_t>(image, XXH32(entries.data(), entries.size(), 0x56524F44));
    common::put_le<std::uint32_t>(image, 14);
    return image;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    std::string message;
  };
  // The numbers sit just past each limit. Offset 40 lies beyond the 37 bytes; offset 31 leaves 6
  // bytes, of which 4 are the offset itself, too few for a count. A block at 0b (11) has only 3
  // bytes before the meta at 14, and a key length of 9 is followed by a single byte.
  const Case cases[] = {
      {"eight bytes", hex("44 4f 52 56 00 00 00 00"), "Decode error: (Invalid sstable bytes)"},
      {"magic", with(0, 'X'), "Decode error: (Invalid magic number)"},
      {"schema", with(4, 1),
       "Decode error: (Invalid schema version 1, current support max version is 0)"},
      {"meta offset past the end", with_meta_offset(40), "Decode error: (Invalid bytes)"},
      {"meta offset without a count", with_meta_offset(31), "Decode error: (Invalid bytes)"},
      {"count too large", with(14, 0xFF), "Decode error: (Invalid bytes)"},
      {"no block", with_meta("", 0), "Decode error: (Invalid bytes)"},
      {"compression code 2", with_meta("05 00 00 00 01 00 61 02 01 00 61"),
       "Decode error: (Invalid compression type: 2)"},
      {"key runs past the meta", with_meta("05 00 00 00 01 00 61 00 09 00 61"),
       "Decode error: (Invalid bytes)"},
      {"first block offset below 5", with_meta("04 00 00 00 01 00 61 00 01 00 61"),
       "Decode error: (Invalid bytes)"},
      {"block shorter than 4", with_meta("0b 00 00 00 01 00 61 00 01 00 61"),
       "Decode error: (Invalid bytes)"},
      {"meta byte flipped", with(24, 'b'),
       "Decode error: Checksum mismatch. The data is corrupted."},
      {"block byte flipped", with(5, '2'),
       "Decode error: Checksum mismatch. The data is corrupted."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import_error(c.image), c.message) << c.name;
  }
  // Unchecked, a damaged block passes; a damaged meta does not.
  EXPECT_EQ(import_error(with(5, '2'), false), "ok");
  EXPECT_EQ(import_error(with(24, 'b'), false),
            "Decode error: Checksum mismatch. The data is corrupted.");
  EXPECT_EQ(import_error(good), "ok");
}

// Offsets are 32-bit: the builder refuses a longer image. (A longer image
// cannot reach the import: a byte slice views at most 4 GiB - 1 bytes.)
TEST(DorvKvSsTable, ImageLengthLimit) {
  auto build_limited = [](std::size_t limit) {
    SsTableBuilder b(4096, CompressionType::none, false, limit);
    b.add(bv("a"), bv("1"));
    return std::move(b).build();
  };
  // The limit is inclusive: 37 bytes pass at 37 and fail at 36, with both numbers in the message.
  auto fits = build_limited(37);  // the one-entry image is 37 bytes
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(testing::vec(fits->data()), hex(kOneEntry));
  auto too_long = build_limited(36);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().message(),
            "Unknown Error (sorted table image of 37 bytes exceeds the limit of 36 bytes)");
}

TEST(DorvKvSsTable, BlockValidation) {
  // The meta's last key disagrees with the block's: only a validating import sees it.
  auto image = hex(kTwoEntries);
  image[40] = 'd';  // meta last key "abc" -> "abd"
  // The entries start at 27, which is the meta offset 23 plus the 4-byte count, and end before the
  // last 8 bytes, the checksum and the meta offset.
  std::vector<std::uint8_t> entries(image.begin() + 27, image.end() - 8);
  // The sum is renewed over the changed key; otherwise both imports would stop at a checksum
  // mismatch and never reach the comparison with the block.
  std::uint32_t sum = XXH32(entries.data(), entries.size(), 0x56524F44);
  image.resize(image.size() - 8);
  common::put_le<std::uint32_t>(image, sum);
  common::put_le<std::uint32_t>(image, 0x17);
  EXPECT_TRUE(
      SsTable::import_all_with(bytes::BytesSlice::from_vector(image), false, true).has_value());
  auto validated = SsTable::import_all_with(bytes::BytesSlice::from_vector(image), true, true);
  ASSERT_FALSE(validated.has_value());
  EXPECT_EQ(validated.error().message(), "Decode error: (Invalid bytes)");
}

TEST(DorvKvSsTable, LookupsAcrossBlocks) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 300; i += 2) {
    // Only even numbers are stored, so each odd one is a key that falls between two neighbours.
    entries.push_back({"k" + std::to_string(1000 + i), std::string(40, 'v')});
  }
  SsTable table = build(entries, 512);
  // Guards the premise of the test: with a single block there would be no border to cross, and
  // meta[1] would not exist.
  ASSERT_GT(table.meta().size(), 3u);
  auto image = SsTable::import_all_with(table.data(), true, true);
  ASSERT_TRUE(image.has_value());
  for (int i = 0; i < 300; ++i) {
    std::string key = "k" + std::to_string(1000 + i);
    EXPECT_EQ(image->contains_key(bv(key)), i % 2 == 0) << key;
  }
  // Between a block's last key and the next block's first key.
  const auto& meta = image->meta();
  // Appending a character gives a key that sorts directly after the original: if the last key were
  // k1020, k10205 would come before k1022. No block holds it.
  std::string between = text(*meta[0].last_key) + "5";
  EXPECT_EQ(image->get(bv(between)), std::nullopt);
  EXPECT_EQ(image->get(bv("a")), std::nullopt);
  EXPECT_EQ(image->get(bv("z")), std::nullopt);
  // The loop above read from each block, so all of them are cached; the misses add no entry.
  EXPECT_EQ(image->block_cache().entries(), meta.size());
}

TEST(DorvKvSsTable, LargeBlockTable) {
  SsTable table = build({{"big", std::string(5000, 'x')}});
  ASSERT_EQ(table.meta().size(), 1u);
  EXPECT_TRUE(table.meta()[0].is_large);
  EXPECT_FALSE(table.meta()[0].last_key.has_value());
  // The table still knows its last key although the meta leaves it out, since a large block holds
  // one entry and its first key is also its last.
  EXPECT_EQ(table.last_key(), sb("big"));
  auto back = SsTable::import_all_with(table.data(), true, true);
  ASSERT_TRUE(back.has_value());
  // The star unwraps the lookup result and the arrow the optional value inside it.
  EXPECT_EQ((*back->get(bv("big")))->size(), 5000u);
}

std::vector<std::string> scan(const SsTable& t, const Bound& start, const Bound& end,
                              bool backward = false) {
  auto it = SsTableIter::new_scan(t, start, end);
  std::vector<std::string> out;
  while (auto e = backward ? it.next_back_entry() : it.next_entry()) {
    out.push_back(text(e->first));
  }
  if (backward) {
    // A backward scan yields descending keys; reversing them lets both directions be checked
    // against one ascending list.
    std::reverse(out.begin(), out.end());
  }
  return out;
}

TEST(DorvKvSsTable, ScansWithBounds) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> keys;
  for (int i = 10; i < 70; ++i) {
    keys.push_back("k" + std::to_string(i));
    entries.push_back({keys.back(), std::string(30, 'v')});
  }
  SsTable table = build(entries, 256);
  ASSERT_GT(table.meta().size(), 4u);
  // The upper bound is exclusive, so an included end of k40 is written as slice(20, 41) and an
  // excluded one as slice(21, 40) when the start is excluded too.
  auto slice = [&](int from, int to) {  // keys k{from} .. k{to - 1}
    return std::vector<std::string>(keys.begin() + (from - 10), keys.begin() + (to - 10));
  };
  struct Case {
    Bound start, end;
    std::vector<std::string> expected;
  };
  // k205 is not stored and sorts between k20 and k21, so bounds placed on it select nothing. The
  // "a", "z" and k10 rows put the whole range before the first key or after the last.
  const Case cases[] = {
      {Bound::unbounded(), Bound::unbounded(), slice(10, 70)},
      {Bound::included(bv("k20")), Bound::included(bv("k40")), slice(20, 41)},
      {Bound::excluded(bv("k20")), Bound::excluded(bv("k40")), slice(21, 40)},
      {Bound::included(bv("k205")), Bound::excluded(bv("k205")), {}},
      {Bound::excluded(bv("k33")), Bound::included(bv("k34")), slice(34, 35)},
      {Bound::included(bv("a")), Bound::included(bv("b")), {}},
      {Bound::included(bv("z")), Bound::unbounded(), {}},
      {Bound::unbounded(), Bound::excluded(bv("k10")), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan(table, c.start, c.end), c.expected);
    EXPECT_EQ(scan(table, c.start, c.end, true), c.expected);
  }
  // Alternating ends meet exactly once.
  auto it = SsTableIter::new_scan(table, Bound::unbounded(), Bound::unbounded());
  std::vector<std::string> seen;
  bool front = true;
  // Keys come as k10, k69, k11, k68 and so on until the end whose turn it is has nothing left.
  // After sorting, a key given out by both ends or by neither would break the equality.
  while (auto e = front ? it.next_entry() : it.next_back_entry()) {
    seen.push_back(text(e->first));
    front = !front;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, keys);
}

TEST(DorvKvSsTable, BlockWalksWithBounds) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 10; i < 70; ++i) {
    entries.push_back({"k" + std::to_string(i), std::string(30, 'v')});
  }
  SsTable table = build(entries, 256);
  const auto& meta = table.meta();
  ASSERT_GT(meta.size(), 4u);

  // What a walk sees: at each block its index and the entries the iterator
  // yields from there until the next block (at most `take` of them).
  struct Step {
    std::size_t index;
    std::vector<std::string> keys;
    // Lets whole steps, index and keys together, be compared by the expectations below.
    bool operator==(const Step&) const = default;
  };
  auto walk = [&](const Bound& start, const Bound& end, std::size_t take) {
    auto it = SsTableIter::new_scan(table, start, end);
    std::vector<Step> steps;
    while (!it.is_finished()) {
      EXPECT_NE(it.current_block(), nullptr);
      Step step{it.front_block_index(), {}};
      // Remembered before reading, because next_entry can move the front to another block.
      std::size_t index = it.front_block_index();
      // The tests expect the front to leave a block as soon as its last entry is handed out. If it
      // moved only on the following call, the next block's first key would be recorded in this
      // step.
      while (step.keys.size() < take && it.front_block_index() == index) {
        auto e = it.next_entry();
        if (!e) {
          break;
        }
        step.keys.push_back(text(e->first));
      }
      steps.push_back(step);
      // Skips the rest of the block only if the front is still in it, as when `take` was reached
      // early. If reading has already moved on, another next_block would pass over a block without
      // recording it.
      if (it.front_block_index() == index) {
        it.next_block();
      }
    }
    // A finished walk must have neither a current block nor a further entry.
    EXPECT_EQ(it.current_block(), nullptr);
    EXPECT_FALSE(it.next_entry().has_value());
    return steps;
  };
  auto first = [&](std::size_t i) { return text(meta[i].first_key); };
  const std::size_t last = meta.size() - 1;

  // Unbounded, taking one entry per block: every block once, from its first entry.
  auto steps = walk(Bound::unbounded(), Bound::unbounded(), 1);
  ASSERT_EQ(steps.size(), meta.size());
  for (std::size_t i = 0; i < meta.size(); ++i) {
    EXPECT_EQ(steps[i], (Step{i, {first(i)}})) << i;
  }

  // A bounded start only places the first cursor; the next block starts at
  // its first entry. A bounded end stops the block where the back end sits.
  std::string start_key = text(*meta[1].last_key);
  std::string end_key = first(last - 1);
  // Blocks 1 to last - 1 are visited, which makes last - 1 steps: with 6 blocks, last is 5 and the
  // walk sees blocks 1, 2, 3 and 4. The excluded start drops the first key of block 1 but not the
  // block itself.
  steps = walk(Bound::excluded(bv(first(1))), Bound::included(bv(end_key)), 1);
  ASSERT_EQ(steps.size(), last - 1);
  EXPECT_EQ(steps.front().index, 1u);
  EXPECT_NE(steps.front().keys, std::vector<std::string>{first(1)});
  EXPECT_EQ(steps[1], (Step{2, {first(2)}}));
  EXPECT_EQ(steps.back(), (Step{last - 1, {end_key}}));

  // The back end's bound holds in the block where the two ends meet.
  steps = walk(Bound::included(bv(start_key)), Bound::excluded(bv(end_key)), 100);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().keys, std::vector<std::string>{start_key});
  EXPECT_EQ(steps.back().index, last - 2);
  EXPECT_EQ(steps.back().keys.back(), text(*meta[last - 2].last_key));

  // One block serving both ends: the walk ends after it.
  steps = walk(Bound::included(bv("k20")), Bound::included(bv("k20")), 100);
  EXPECT_EQ(steps, (std::vector<Step>{{table.block_for_key(bv("k20")), {"k20"}}}));
  // Nothing selected: no step at all or one without entries.
  steps = walk(Bound::included(bv("z")), Bound::unbounded(), 100);
  for (const Step& s : steps) {
    EXPECT_TRUE(s.keys.empty());
  }
}

TEST(DorvKvSsTable, CopiesShareTheImageWithAFreshCache) {
  SsTable table = build({{"a", "1"}, {"b", "2"}});
  // This lookup caches the one block holding both entries, so the counts below can tell the filled
  // cache from the copy's empty one.
  ASSERT_EQ(table.get(bv("a")), sb("1"));
  SsTable copy = table;
  // Equal pointers show that the image bytes are shared and not duplicated.
  EXPECT_EQ(copy.data().data(), table.data().data());
  EXPECT_EQ(copy.block_cache().entries(), 0u);
  EXPECT_EQ(table.block_cache().entries(), 1u);
}

TEST(DorvKvBlockCache, ConcurrentMissesLoadOnce) {
  BlockCache cache;
  std::atomic<int> loads{0};
  auto block = std::make_shared<const Block>(Block::large(sb("value"), sb("key")));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto got = cache.get_or_load(3, [&] {
        ++loads;
        // Keeps the first load running long enough for the other threads to ask for the same index
        // meanwhile. Without the delay they might arrive after it finished and test only plain
        // hits.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return block;
      });
      EXPECT_EQ(got, block);
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(loads.load(), 1);
}

TEST(DorvKvBlockCache, ConcurrentReadersOfOneTable) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 2000; ++i) {
    entries.push_back({"r" + std::to_string(10000 + i), std::string(20, 'v')});
  }
  SsTable table = build(entries, 256);
  std::atomic<int> found{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The thread number is captured by value because the loop changes it while threads start; the
    // table and the counter outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      // With six threads and three remainders, two threads read each key, so 2000 keys give 4000
      // hits.
      for (int i = t % 3; i < 2000; i += 3) {
        found += table.get(bv("r" + std::to_string(10000 + i))).value().has_value();
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(found.load(), 4000);
  // Each block is cached once, however many threads asked for it, and none was evicted.
  EXPECT_EQ(table.block_cache().entries(), table.meta().size());
}

TEST(DorvKvBlockCache, EvictsByCountAndWeight) {
  // Each cache reaches one limit only: the first holds 2 blocks with weight to spare, the second a
  // weight of 10 with room for 100 blocks.
  BlockCache by_count(2, 1000);
  BlockCache by_weight(100, 10);
  for (std::size_t i = 0; i < 5; ++i) {
    auto block = std::make_shared<const Block>(Block::large(sb("123456"), sb("k")));
    by_count.get_or_load(i, [&] { return block; });
    by_weight.get_or_load(i, [&] { return block; });
  }
  EXPECT_EQ(by_count.entries(), 2u);
  EXPECT_EQ(by_weight.entries(), 1u);
  // A block weighs its 6 value bytes, without the key. Two would weigh 12, over the limit of 10,
  // so one remains.
  EXPECT_EQ(by_weight.weight(), 6u);
  // A failed load is remembered as damaged, weighs nothing, and is never
  // loaded again.
  EXPECT_FALSE(by_count.holds_damaged());
  EXPECT_EQ(by_count.get_or_load(9, [] { return nullptr; }), nullptr);
  EXPECT_EQ(by_count.entries(), 2u);
  EXPECT_TRUE(by_count.holds_damaged());
  int loads = 0;
  auto block = std::make_shared<const Block>(Block::large(sb("123456"), sb("k")));
  // The loader would count its call and return a good block; a null result with the counter still
  // at 0 shows that it did not run.
  EXPECT_EQ(by_count.get_or_load(9, [&] { return ++loads, block; }), nullptr);
  EXPECT_EQ(loads, 0);
  // The copy drops the cached blocks but keeps the damage marks: index 9 stays null without a
  // load, while index 1 is loaded afresh and accounts for the single call counted.
  auto copy = by_count.empty_copy();
  EXPECT_EQ(copy->entries(), 0u);
  EXPECT_TRUE(copy->holds_damaged());
  EXPECT_EQ(copy->get_or_load(9, [&] { return ++loads, block; }), nullptr);
  EXPECT_EQ(copy->get_or_load(1, [&] { return ++loads, block; }), block);
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace dorv::kv_store
