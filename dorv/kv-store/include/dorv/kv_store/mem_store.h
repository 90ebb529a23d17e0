// MemKvStore: an ordered in-memory table of recent writes (the memtable)
// over a stack of immutable sorted tables, oldest first. Writes touch only
// the memtable; an export merges everything into one new table; an import
// stacks a table on top.
#pragma once

#include <map>
#include <vector>

#include "dorv/kv_store/compress.h"
#include "dorv/kv_store/kv_store.h"
#include "dorv/kv_store/sstable.h"

namespace dorv::kv {

struct MemKvStoreOptions {
  std::size_t block_size = 4'096;
  CompressionType compression_type = CompressionType::LZ4;
  bool should_encode_none = false;
  // The longest image an export may write (lower only in tests).
  std::size_t max_image_len = kMaxImageLen;
};

class MemKvStore final : public KvStore {
 public:
  // Keys longer than this cannot be written into a table's meta; the store
  // does not take them.
  static constexpr std::size_t kMaxKeyLen = 65'535;

  explicit MemKvStore(MemKvStoreOptions options = {});
  static KvStoreHandle new_shared(MemKvStoreOptions options = {});

  std::string debug() const override;
  std::optional<SharedBytes> get(ByteView key) const override;
  void set(ByteView key, SharedBytes value) override;
  bool compare_and_swap(ByteView key, std::optional<ByteView> expected,
                        SharedBytes new_value) override;
  std::optional<SharedBytes> remove(ByteView key) override;
  bool contains_key(ByteView key) const override;
  std::unique_ptr<KvScan> scan(const Bound& start, const Bound& end) const override;
  std::size_t len() const override;
  bool is_empty() const override { return len() == 0; }
  std::size_t size() const override;
  std::expected<SharedBytes, std::string> export_all() override;
  std::expected<void, std::string> import_all(SharedBytes bytes) override;
  std::expected<void, std::string> import_all_unchecked(SharedBytes bytes) override;
  KvStoreHandle clone_store() const override;

  std::size_t table_count() const { return ss_table_.size(); }
  std::size_t mem_table_len() const { return mem_table_.size(); }

  struct BytesLess {
    using is_transparent = void;
    bool operator()(ByteView a, ByteView b) const { return compare_bytes(a, b) < 0; }
    bool operator()(const SharedBytes& a, const SharedBytes& b) const { return a < b; }
    bool operator()(const SharedBytes& a, ByteView b) const { return compare_bytes(a, b) < 0; }
    bool operator()(ByteView a, const SharedBytes& b) const { return compare_bytes(a, b) < 0; }
  };
  using MemTable = std::map<SharedBytes, SharedBytes, BytesLess>;

 private:
  std::expected<void, std::string> import_with(SharedBytes bytes, bool check_checksum);
  SsTableBuilder new_builder() const;
  std::expected<SharedBytes, std::string> export_with_encoded_block();
  std::expected<SharedBytes, std::string> export_by_merge();
  std::expected<SharedBytes, std::string> finish_export(SsTableBuilder builder);

  MemTable mem_table_;
  std::vector<SsTable> ss_table_;
  std::size_t block_size_;
  CompressionType compression_type_;
  bool should_encode_none_;
  std::size_t max_image_len_;
};

}  // namespace dorv::kv
