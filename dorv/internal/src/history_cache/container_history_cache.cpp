#include "dorv/internal/history_cache/container_history_cache.h"

namespace dorv::internal {

void ContainerHistoryCache::insert_by_new_change(const Change&, bool, bool) {
  // No cache is built yet, so there is nothing to keep current.
}

void ContainerHistoryCache::free_all() {}

}  // namespace dorv::internal
