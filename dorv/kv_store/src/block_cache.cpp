// The weighted, single-flight block cache.
#include "block_cache.h"

#include <algorithm>

namespace dorv::kv_store {

BlockCache::BlockCache(std::size_t max_entries, std::size_t max_weight)
    : max_entries_(max_entries), max_weight_(max_weight) {}

std::shared_ptr<const Block> BlockCache::get_or_load(std::size_t index, const Loader& load) {
  std::unique_lock lock(mutex_);
  // After each wake the slot is looked up anew: it may have been evicted meanwhile, and then this
  // caller loads the block itself.
  while (true) {
    auto it = slots_.find(index);
    if (it == slots_.end()) {
      break;
    }
    if (!it->second.loading) {
      if (it->second.block) {
        // Splicing moves the list node without invalidating the iterator kept in the slot.
        lru_.splice(lru_.begin(), lru_, it->second.lru);
      }
      return it->second.block;
    }
    loaded_.wait(lock);
  }
  // The slot starts out as loading, which makes later callers for this index wait. It is not yet
  // in lru_, so eviction cannot remove it.
  slots_.emplace(index, Slot{});
  // Loading runs without the lock, so that lookups of other blocks go on meanwhile.
  lock.unlock();
  std::shared_ptr<const Block> block = load();
  lock.lock();
  Slot& slot = slots_[index];
  slot.loading = false;
  if (!block) {
    // A damaged block stays known as such; it weighs nothing and never leaves.
    holds_damaged_ = true;
    loaded_.notify_all();
    return nullptr;
  }
  slot.block = block;
  // At least 1, so that a block without data still counts towards the limit.
  slot.weight = std::max<std::size_t>(1, block->data_size());
  lru_.push_front(index);
  slot.lru = lru_.begin();
  weight_ += slot.weight;
  evict_locked(index);
  loaded_.notify_all();
  return block;
}

void BlockCache::evict_locked(std::size_t keep) {
  // The newest block stays even if it alone exceeds the weight limit; the others leave first.
  while ((lru_.size() > max_entries_ || weight_ > max_weight_) && lru_.size() > 1) {
    std::size_t victim = lru_.back();
    if (victim == keep) {
      break;
    }
    lru_.pop_back();
    auto it = slots_.find(victim);
    weight_ -= it->second.weight;
    // Callers that still hold the block keep it alive through their own pointer.
    slots_.erase(it);
  }
}

std::size_t BlockCache::entries() const {
  std::lock_guard lock(mutex_);
  return lru_.size();
}

bool BlockCache::holds_damaged() const {
  std::lock_guard lock(mutex_);
  return holds_damaged_;
}

std::unique_ptr<BlockCache> BlockCache::empty_copy() const {
  auto copy = std::make_unique<BlockCache>(max_entries_, max_weight_);
  std::lock_guard lock(mutex_);
  for (const auto& [index, slot] : slots_) {
    // Only damaged slots match: a slot still loading has no block either, but its outcome is not
    // known yet.
    if (!slot.loading && !slot.block) {
      copy->slots_.emplace(index, Slot{nullptr, 0, {}, false});
    }
  }
  copy->holds_damaged_ = holds_damaged_;
  return copy;
}

std::size_t BlockCache::weight() const {
  std::lock_guard lock(mutex_);
  return weight_;
}

}  // namespace dorv::kv_store
