// MemKvStore: an ordered in-memory table of recent writes (the memtable)
// over a stack of immutable sorted tables, oldest first. Writes touch only
// the memtable; an export merges everything into one new table; an import
// stacks a table on top.
#pragma once

#include <map>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/kv_store/compression_type.h"
#include "dorv/kv_store/kv_store.h"
#include "dorv/kv_store/limits.h"

namespace dorv::kv_store {

class SsTable;
class SsTableBuilder;

struct MemKvStoreOptions {
  std::size_t block_size = 4'096;
  CompressionType compression_type = CompressionType::lz4;
  bool should_encode_none = false;
  // The longest image an export may write (lower only in tests).
  std::size_t max_image_size = kMaxImageSize;
};

class MemKvStore final : public KvStore {
 public:
  explicit MemKvStore(MemKvStoreOptions options = {});
  ~MemKvStore() override;
  static KvStoreHandle new_shared(MemKvStoreOptions options = {});

  std::string debug() const override;
  KvResult<std::optional<bytes::BytesSlice>> get(bytes::ByteView key) const override;
  KvResult<void> set(bytes::ByteView key, bytes::BytesSlice value) override;
  KvResult<bool> compare_and_swap(bytes::ByteView key, std::optional<bytes::ByteView> expected,
                                  bytes::BytesSlice new_value) override;
  KvResult<std::optional<bytes::BytesSlice>> remove(bytes::ByteView key) override;
  KvResult<bool> contains_key(bytes::ByteView key) const override;
  std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) const override;
  KvResult<std::size_t> size() const override;
  KvResult<bool> empty() const override;
  std::size_t byte_size() const override;
  KvResult<bytes::BytesSlice> export_all() override;
  KvResult<void> import_all(bytes::BytesSlice image) override;
  KvResult<void> import_all_unchecked(bytes::BytesSlice image) override;
  KvStoreHandle clone_store() const override;

  // How many tables and memtable entries the store holds.
  std::size_t table_count() const;
  std::size_t mem_table_size() const { return mem_table_.size(); }

  struct BytesLess {
    using is_transparent = void;
    bool operator()(bytes::ByteView a, bytes::ByteView b) const { return bytes::compare(a, b) < 0; }
  };
  using MemTable = std::map<bytes::BytesSlice, bytes::BytesSlice, BytesLess>;

 private:
  KvResult<void> import_with(bytes::BytesSlice image, bool check_checksum);
  bool holds_damaged_table() const;
  SsTableBuilder new_builder() const;
  KvResult<bytes::BytesSlice> export_with_encoded_block();
  KvResult<bytes::BytesSlice> export_by_merge();
  KvResult<bytes::BytesSlice> finish_export(SsTableBuilder builder);

  MemTable mem_table_;
  std::vector<SsTable> ss_table_;
  std::size_t block_size_;
  CompressionType compression_type_;
  bool should_encode_none_;
  std::size_t max_image_size_;
};

}  // namespace dorv::kv_store
