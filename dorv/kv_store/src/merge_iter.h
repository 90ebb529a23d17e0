// The merging iterators behind scans and exports: MergeIterator joins the
// iterators of several tables (newest first, the newest winning on equal
// keys); MemStoreIterator joins the memtable with them (the memtable winning)
// and, for scans, drops removal markers. A table walk that meets a block that
// does not decode fails the merge with DecodeDataCorruptionError, and the
// merge stays failed.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/kv_store/kv_store.h"
#include "dorv/kv_store/mem_store.h"
#include "sstable.h"

namespace dorv::kv_store::detail {

using Step = std::expected<std::optional<KvPair>, common::DorvError>;

class MergeIterator {
 public:
  explicit MergeIterator(std::vector<SsTableIter> iters) : iters_(std::move(iters)) {}

  Step peek_front();
  Step peek_back();
  // Drops every table's copy of the key at that end.
  void advance_front(bytes::ByteView key);
  void advance_back(bytes::ByteView key);

 private:
  std::vector<SsTableIter> iters_;
  bool damaged_ = false;
};

class MemStoreIterator final : public KvScan {
 public:
  using MemIter = MemKvStore::MemTable::const_iterator;

  MemStoreIterator(MemIter lo, MemIter hi, MergeIterator tables, bool drop_markers)
      : lo_(lo), hi_(hi), tables_(std::move(tables)), drop_markers_(drop_markers) {}

  Step next() override;
  Step next_back() override;

 private:
  Step step_front();
  Step step_back();

  MemIter lo_;
  MemIter hi_;
  MergeIterator tables_;
  bool drop_markers_;
};

}  // namespace dorv::kv_store::detail
