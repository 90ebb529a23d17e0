// Merging of the memtable and the tables for scans and exports.
#include "merge_iter.h"

namespace dorv::kv_store::detail {

namespace {

// Combines sorted sources into one sorted stream that can be read from both ends. Each step peeks
// at the best table entry, compares it with the memtable's entry at that end, and then advances
// every source sitting on the chosen key, so hidden copies never surface later. Damage is reported
// before any memtable entry is considered.
Step damaged() {
  return std::unexpected(common::DorvError::DecodeDataCorruptionError{});
}

}  // namespace

Step MergeIterator::peek_front() {
  std::optional<KvPair> best;
  for (std::size_t i = 0; i < iters_.size();) {
    auto entry = iters_[i].peek_front();
    if (!entry) {
      damaged_ = damaged_ || iters_[i].damaged();
      // An exhausted iterator is removed and `i` stays, since the next one has moved into its
      // slot. The flag must be saved first, as the damage would vanish with the iterator.
      iters_.erase(iters_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Strictly less, so the earliest iterator wins ties. With front keys c, a, a the second one is
    // kept.
    if (!best || entry->first < best->first) {
      best = std::move(entry);
    }
    ++i;
  }
  if (damaged_) {
    return damaged();
  }
  return best;
}

Step MergeIterator::peek_back() {
  std::optional<KvPair> best;
  for (std::size_t i = 0; i < iters_.size();) {
    auto entry = iters_[i].peek_back();
    if (!entry) {
      damaged_ = damaged_ || iters_[i].damaged();
      iters_.erase(iters_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Strictly greater, for the same tie rule at the back.
    if (!best || entry->first > best->first) {
      best = std::move(entry);
    }
    ++i;
  }
  if (damaged_) {
    return damaged();
  }
  return best;
}

void MergeIterator::advance_front(bytes::ByteView key) {
  for (SsTableIter& it : iters_) {
    auto entry = it.peek_front();
    if (entry && bytes::compare(entry->first, key) == 0) {
      it.next();
    }
  }
}

void MergeIterator::advance_back(bytes::ByteView key) {
  for (SsTableIter& it : iters_) {
    auto entry = it.peek_back();
    if (entry && bytes::compare(entry->first, key) == 0) {
      it.next_back();
    }
  }
}

Step MemStoreIterator::step_front() {
  auto table = tables_.peek_front();
  if (!table) {
    return table;
  }
  if (lo_ == hi_) {
    if (*table) {
      tables_.advance_front((*table)->first);
    }
    return table;
  }
  const auto& mem = *lo_;
  if (*table && (*table)->first < mem.first) {
    tables_.advance_front((*table)->first);
    return table;
  }
  // Both hold the key: the table copies are consumed and the memtable entry is returned.
  if (*table && (*table)->first == mem.first) {
    tables_.advance_front((*table)->first);
  }
  ++lo_;
  return KvPair{mem.first, mem.second};
}

Step MemStoreIterator::step_back() {
  auto table = tables_.peek_back();
  if (!table) {
    return table;
  }
  if (lo_ == hi_) {
    if (*table) {
      tables_.advance_back((*table)->first);
    }
    return table;
  }
  // `hi_` is exclusive, so the last remaining entry is the one before it.
  const auto& mem = *std::prev(hi_);
  if (*table && (*table)->first > mem.first) {
    tables_.advance_back((*table)->first);
    return table;
  }
  if (*table && (*table)->first == mem.first) {
    tables_.advance_back((*table)->first);
  }
  --hi_;
  return KvPair{mem.first, mem.second};
}

Step MemStoreIterator::next() {
  while (true) {
    auto entry = step_front();
    // Loops again only for a marker that is to be dropped; errors, the end and ordinary entries
    // are returned.
    if (!entry || !*entry || !drop_markers_ || !(*entry)->second.empty()) {
      return entry;
    }
  }
}

Step MemStoreIterator::next_back() {
  while (true) {
    auto entry = step_back();
    if (!entry || !*entry || !drop_markers_ || !(*entry)->second.empty()) {
      return entry;
    }
  }
}

}  // namespace dorv::kv_store::detail
