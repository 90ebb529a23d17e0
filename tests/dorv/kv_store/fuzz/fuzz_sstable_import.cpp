// Fuzzes sorted-table import and everything a store does with an imported
// table: lookups, scans from both ends, exports. An export must be an image
// that a fully validating import accepts with the same entries, or, for a
// table with a block that does not decode, refused with the store unchanged.
//
// The first byte picks the mode; with bit 0 set the harness first repairs
// the meta and block checksums, so that mutations reach the parser behind
// them.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dorv/bytes/bytes.h"
#include "dorv/common/endian.h"
#include "dorv/kv_store/mem_store.h"
#include "sstable.h"

namespace {

using namespace dorv::kv_store;

constexpr std::uint32_t kSeed = 0x56524F44;

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

void repair_checksums(std::vector<std::uint8_t>& image) {
  std::size_t len = image.size();
  if (len < 17) {
    return;
  }
  std::size_t meta_offset = dorv::common::load_le<std::uint32_t>(std::span(image).subspan(len - 4));
  if (meta_offset + 8 > len - 8) {
    return;
  }
  std::uint32_t count = dorv::common::load_le<std::uint32_t>(std::span(image).subspan(meta_offset));
  std::uint32_t sum = XXH32(image.data() + meta_offset + 4, len - 8 - meta_offset - 4, kSeed);
  std::memcpy(image.data() + len - 8, &sum, 4);
  // Block checksums: walk the offsets of the meta entries.
  std::vector<std::size_t> offsets;
  std::size_t pos = meta_offset + 4;
  for (std::uint32_t i = 0; i < count && i < 64 && pos + 7 <= len - 8; ++i) {
    offsets.push_back(dorv::common::load_le<std::uint32_t>(std::span(image).subspan(pos)));
    std::size_t first = dorv::common::load_le<std::uint16_t>(std::span(image).subspan(pos + 4));
    pos += 6 + first;
    if (pos >= len - 8) {
      break;
    }
    bool large = image[pos] & 0x80;
    pos += 1;
    if (!large) {
      if (pos + 2 > len - 8) {
        break;
      }
      pos += 2 + dorv::common::load_le<std::uint16_t>(std::span(image).subspan(pos));
    }
  }
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    std::size_t start = offsets[i];
    std::size_t end = i + 1 < offsets.size() ? offsets[i + 1] : meta_offset;
    if (start < 5 || end <= start + 4 || end > meta_offset) {
      continue;
    }
    std::uint32_t block_sum = XXH32(image.data() + start, end - 4 - start, kSeed);
    std::memcpy(image.data() + end - 4, &block_sum, 4);
  }
}

bool is_corruption(const dorv::common::DorvError& error) {
  return error.get<dorv::common::DorvError::DecodeDataCorruptionError>() != nullptr;
}

// Every pair of a full scan, or nothing when the scan met a damaged block.
std::optional<std::vector<KvPair>> everything(const KvStore& store, bool backward) {
  std::vector<KvPair> out;
  auto it = store.scan(Bound::unbounded(), Bound::unbounded());
  while (true) {
    auto e = backward ? it->next_back() : it->next();
    if (!e) {
      check(is_corruption(e.error()));
      return std::nullopt;
    }
    if (!*e) {
      break;
    }
    out.push_back(**e);
  }
  if (backward) {
    std::reverse(out.begin(), out.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::vector<std::uint8_t> image(data + 1, data + size);
  if (data[0] & 1) {
    repair_checksums(image);
  }
  bool validate = data[0] & 2;
  bool checked = data[0] & 4;
  auto bytes = dorv::bytes::BytesSlice::from_vector(std::move(image));
  auto table = SsTable::import_all_with(bytes, validate, checked);
  if (!table) {
    return 0;
  }
  MemKvStore store(MemKvStoreOptions{256,
                                     (data[0] & 8) ? CompressionType::lz4 : CompressionType::none,
                                     static_cast<bool>(data[0] & 16)});
  auto imported = checked ? store.import_all(bytes) : store.import_all_unchecked(bytes);
  check(imported.has_value());
  auto forward = everything(store, false);
  auto backward = everything(store, true);
  if (validate) {
    // Validated blocks decode and are ordered, so both ends see the same
    // entries.
    check(forward && backward && *forward == *backward);
    for (const auto& [k, v] : *forward) {
      check(store.get(k) == v);
    }
  }
  for (const BlockMeta& m : table->meta()) {
    auto got = store.get(m.first_key);
    check(got || is_corruption(got.error()));
    auto it = store.scan(Bound::excluded(m.first_key), Bound::unbounded());
    (void)it->next_back();
    (void)it->next();
  }
  check(store
            .set(dorv::bytes::view_of("m"),
                 dorv::bytes::BytesSlice::from_bytes(dorv::bytes::view_of("new")))
            .has_value());
  auto export_result = store.export_all();
  if (!export_result) {
    // Only damage stops an export, and it leaves the store as it was.
    check(!validate && is_corruption(export_result.error()));
    check(store.table_count() == 1 && store.mem_table_size() == 1);
    check(!store.export_all().has_value());
    return 0;
  }
  dorv::bytes::BytesSlice exported = *export_result;
  if (!validate) {
    return 0;  // an unvalidated table may carry unordered blocks into the export
  }
  auto back = SsTable::import_all_with(exported, true, true);
  check(back.has_value());
  MemKvStore reread;
  check(reread.import_all(exported).has_value());
  auto reread_all = everything(reread, false);
  auto store_all = everything(store, false);
  check(reread_all && store_all && *reread_all == *store_all);
  return 0;
}
