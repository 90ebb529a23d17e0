// BlockCache: the concurrent, weighted cache of decoded blocks of one table.
// Lookups share it; concurrent misses on one block index are served by a
// single decode while the others wait for its result. The least recently
// used blocks leave first when the entry or weight limit is passed. A block
// that does not decode is remembered as damaged and never loaded again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "block.h"

namespace dorv::kv_store {

class BlockCache {
 public:
  static constexpr std::size_t kDefaultEntries = 1'024;
  static constexpr std::size_t kDefaultWeight = 4'194'304;

  explicit BlockCache(std::size_t max_entries = kDefaultEntries,
                      std::size_t max_weight = kDefaultWeight);

  // Loads a block; null when it does not decode.
  using Loader = std::function<std::shared_ptr<const Block>()>;
  // The cached block, or the loader's result on a miss. Null for a damaged
  // block, now and on every later call, without loading it again.
  std::shared_ptr<const Block> get_or_load(std::size_t index, const Loader& load);

  std::size_t entries() const;
  std::size_t weight() const;
  // Whether some block turned out not to decode.
  bool holds_damaged() const;
  // An empty cache with the same limits that still knows the damaged blocks.
  std::unique_ptr<BlockCache> empty_copy() const;

 private:
  struct Slot {
    std::shared_ptr<const Block> block;  // null while loading, and for a damaged block
    std::size_t weight = 0;
    std::list<std::size_t>::iterator lru;  // loaded, undamaged slots only
    bool loading = true;
  };

  void evict_locked(std::size_t keep);

  mutable std::mutex mutex_;
  std::condition_variable loaded_;
  std::unordered_map<std::size_t, Slot> slots_;
  std::list<std::size_t> lru_;  // most recent first; loaded slots only
  std::size_t max_entries_;
  std::size_t max_weight_;
  std::size_t weight_ = 0;
  bool holds_damaged_ = false;
};

}  // namespace dorv::kv_store
