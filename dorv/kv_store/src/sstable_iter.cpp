// SsTableIter: one block cursor per end, meeting in the middle.
#include <algorithm>

#include "dorv/bytes/bytes.h"
#include "sstable.h"

namespace dorv::kv_store {

// Scans a table from both ends, opening blocks as each end reaches them. new_scan picks the outer
// blocks from the meta, steps past those with nothing in range and drops entries equal to an
// excluded bound. While the ends stand in different blocks each has its own cursor; once they
// meet, front_ serves both, so neither yields what the other has taken. A block that cannot be
// read ends the walk through open, which is why finished_ is tested after blocks are opened.
SsTableIter SsTableIter::new_scan(const SsTable& table, const Bound& start, const Bound& end) {
  SsTableIter it(table);
  const auto& meta = table.meta();
  if (meta.empty()) {
    it.finished_ = true;
    return it;
  }
  if (start.is_unbounded()) {
    it.front_idx_ = 0;
    it.front_ = BlockIter(it.open(0));
  } else {
    it.front_idx_ = table.block_for_key(start.key);
    it.front_ = BlockIter::new_seek_to_key(it.open(it.front_idx_), start.key);
  }
  if (it.damaged_) {
    return it;
  }
  if (end.is_unbounded()) {
    it.back_idx_ = meta.size() - 1;
  } else {
    // The number of blocks whose last key <= end.
    std::size_t lo = 0;
    std::size_t hi = meta.size();
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (bytes::compare(meta[mid].last_key_or_first(), end.key) <= 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // With last keys c, f and k, an end of f counts 2 and gives block 2, while an end of z counts
    // 3 and is clamped to 2. Blocks before this one end at or below the bound, so the back can
    // later enter them unbounded.
    it.back_idx_ = std::min(meta.size() - 1, lo);
  }
  if (it.back_idx_ < it.front_idx_) {
    // Only a table whose meta is out of order gets here.
    it.finished_ = true;
    return it;
  }
  if (it.back_idx_ == it.front_idx_) {
    if (!end.is_unbounded()) {
      it.front_.back_to_key(end.key);
    }
  } else if (end.is_unbounded()) {
    it.back_ = BlockIter(it.open(it.back_idx_));
  } else {
    it.back_ = BlockIter::new_back_to_key(it.open(it.back_idx_), end.key);
  }
  if (it.damaged_) {
    return it;
  }
  // A bound may fall in the gap between two blocks, leaving the chosen block without an entry in
  // range.
  while (!it.finished_ && !it.front_.has_next() && it.front_idx_ < it.back_idx_) {
    it.next();
  }
  while (!it.finished_ && !it.back_cursor().has_next_back() && it.front_idx_ < it.back_idx_) {
    it.next_back();
  }
  // Among b, d and f, an excluded start of d drops d, while one of c drops nothing.
  if (start.kind == Bound::Kind::excluded && it.has_current() &&
      bytes::compare(it.front_.front_key(), start.key) == 0) {
    it.next();
  }
  // has_current is asked again because dropping the start may have used up the last entry.
  if (end.kind == Bound::Kind::excluded && it.has_current() &&
      bytes::compare(it.back_cursor().back_key(), end.key) == 0) {
    it.next_back();
  }
  return it;
}

// Both tests are needed: next leaves its loop where the ends meet, even if that cursor is empty,
// without setting finished_.
bool SsTableIter::has_current() const {
  return !finished_ && front_.has_next();
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> SsTableIter::peek_front() const {
  if (!has_current()) {
    return std::nullopt;
  }
  return std::pair{front_.front_key(), *front_.peek_next_curr_value()};
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> SsTableIter::peek_back() const {
  if (!has_current() || !back_cursor().has_next_back()) {
    return std::nullopt;
  }
  return std::pair{back_cursor().back_key(), *back_cursor().peek_back_curr_value()};
}

void SsTableIter::next() {
  if (finished_) {
    return;
  }
  front_.next();
  while (!front_.has_next()) {
    if (front_idx_ >= back_idx_) {
      finished_ = true;
      return;
    }
    ++front_idx_;
    open_front_block();
    if (finished_ || front_idx_ >= back_idx_) {
      break;
    }
  }
}

std::shared_ptr<const Block> SsTableIter::open(std::size_t index) {
  auto block = table_->read_block_cached(index);
  if (!block) {
    damaged_ = true;
    finished_ = true;
    return nullptr;
  }
  return std::move(*block);
}

void SsTableIter::open_front_block() {
  // The back cursor is taken over, not reopened, because it knows which entries the back end has
  // already yielded.
  if (front_idx_ == back_idx_ && back_) {
    front_ = std::move(*back_);
    back_.reset();
  } else {
    front_ = BlockIter(open(front_idx_));
  }
}

void SsTableIter::next_block() {
  if (finished_) {
    return;
  }
  if (front_idx_ >= back_idx_) {
    finished_ = true;
    return;
  }
  ++front_idx_;
  open_front_block();
}

std::shared_ptr<const Block> SsTableIter::current_block() const {
  return finished_ ? nullptr : front_.block();
}

void SsTableIter::next_back() {
  if (finished_) {
    return;
  }
  back_cursor().next_back();
  while (!back_cursor().has_next_back()) {
    if (front_idx_ >= back_idx_) {
      finished_ = true;
      return;
    }
    --back_idx_;
    // Dropping back_ makes front_ serve both ends, keeping the front's progress in this block.
    if (back_idx_ == front_idx_) {
      back_.reset();
    } else {
      back_ = BlockIter(open(back_idx_));
    }
    if (finished_ || front_idx_ >= back_idx_) {
      break;
    }
  }
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> SsTableIter::next_entry() {
  auto entry = peek_front();
  if (entry) {
    next();
  }
  return entry;
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> SsTableIter::next_back_entry() {
  auto entry = peek_back();
  if (entry) {
    next_back();
  }
  return entry;
}

}  // namespace dorv::kv_store
