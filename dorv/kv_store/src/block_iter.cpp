// BlockIter: a two-ended cursor over one block, with key seeks.
#include "block.h"
#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

// Walks a block's entries from both ends at once, keeping an index plus a loaded key and value for
// the front and for the back. Construction loads the first and last entries; the key seeks then
// narrow that range by binary search, which relies on keys in ascending order. The ends share one
// range, so an entry taken from one side is not yielded again from the other. An empty key marks
// an end with nothing loaded.
BlockIter::BlockIter(std::shared_ptr<const Block> block) : block_(std::move(block)) {
  seek_to_idx(0);
  back_to_idx(static_cast<std::int64_t>(entry_count()) - 1);
}

BlockIter BlockIter::new_seek_to_key(std::shared_ptr<const Block> block, bytes::ByteView key) {
  BlockIter it(std::move(block));
  it.seek_to_key(key);
  return it;
}

BlockIter BlockIter::new_back_to_key(std::shared_ptr<const Block> block, bytes::ByteView key) {
  // The constructor has put the front at entry 0, so the search for the back covers the whole
  // block.
  BlockIter it(std::move(block));
  it.back_to_key(key);
  return it;
}

void BlockIter::seek_to_idx(std::size_t idx) {
  front_idx_ = idx;
  if (idx >= entry_count()) {
    front_key_ = {};
    front_value_ = {};
    return;
  }
  front_key_ = block_->key_at(idx);
  front_value_ = block_->value_at(idx);
}

void BlockIter::back_to_idx(std::int64_t idx) {
  back_idx_ = idx;
  // The index is signed so that -1 can stand for a back that lies before the first entry.
  if (idx < 0 || static_cast<std::size_t>(idx) >= entry_count()) {
    back_key_ = {};
    back_value_ = {};
    return;
  }
  back_key_ = block_->key_at(static_cast<std::size_t>(idx));
  back_value_ = block_->value_at(static_cast<std::size_t>(idx));
}

// Leaves the front on the first entry whose key is not below `key`. With keys b, d, f, seeking c
// lands on index 1 and seeking g on index 3, past the end, which clears the front.
void BlockIter::seek_to_key(bytes::ByteView key) {
  std::size_t lo = 0;
  std::size_t hi = entry_count();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    auto c = block_->compare_key_at(mid, key);
    if (c == 0) {
      lo = mid;
      break;
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  seek_to_idx(lo);
}

void BlockIter::back_to_key(bytes::ByteView key) {
  // The first entry from the front on whose key exceeds `key`; the back stops
  // just before it.
  std::size_t lo = std::min(front_idx_, entry_count());
  std::size_t hi = entry_count();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (block_->compare_key_at(mid, key) <= 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // When every entry from the front on exceeds `key`, this puts the back one below the front, and
  // both directions report nothing left.
  back_to_idx(static_cast<std::int64_t>(lo) - 1);
}

bool BlockIter::has_next() const {
  return !front_key_.empty() && back_idx_ >= static_cast<std::int64_t>(front_idx_);
}

bool BlockIter::has_next_back() const {
  return !back_key_.empty() && back_idx_ >= static_cast<std::int64_t>(front_idx_);
}

std::optional<bytes::BytesSlice> BlockIter::peek_next_curr_value() const {
  if (!has_next()) {
    return std::nullopt;
  }
  return front_value_;
}

std::optional<bytes::BytesSlice> BlockIter::peek_back_curr_value() const {
  if (!has_next_back()) {
    return std::nullopt;
  }
  return back_value_;
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> BlockIter::next() {
  if (!has_next()) {
    return std::nullopt;
  }
  std::pair<bytes::BytesSlice, bytes::BytesSlice> out{front_key_, front_value_};
  std::size_t idx = front_idx_ + 1;
  // The front has passed the back. The index still moves, because the index comparison is what
  // stops next_back() from yielding this entry again.
  if (static_cast<std::int64_t>(idx) > back_idx_) {
    front_idx_ = idx;
    front_key_ = {};
    front_value_ = {};
  } else {
    seek_to_idx(idx);
  }
  return out;
}

std::optional<std::pair<bytes::BytesSlice, bytes::BytesSlice>> BlockIter::next_back() {
  if (!has_next_back()) {
    return std::nullopt;
  }
  std::pair<bytes::BytesSlice, bytes::BytesSlice> out{back_key_, back_value_};
  std::int64_t idx = back_idx_ - 1;
  if (idx < 0 || idx < static_cast<std::int64_t>(front_idx_)) {
    back_idx_ = idx;
    back_key_ = {};
    back_value_ = {};
  } else {
    back_to_idx(idx);
  }
  return out;
}

// Clearing the keys ends both directions even though the indices stay where they were.
void BlockIter::finish() {
  front_key_ = {};
  front_value_ = {};
  back_key_ = {};
  back_value_ = {};
}

}  // namespace dorv::kv_store
