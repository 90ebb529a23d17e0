// The page cache of an index connection. Reads come from the mapped file;
// the cache holds the pages that writes touch, and those that the write-ahead
// log holds, which the mapping cannot serve.
#pragma once

#include "detail/database.h"

namespace tarnwick::search::detail {

// Ordinary use: the index of a vault of ordinary size fits.
inline constexpr const char* ordinary_cache_setting = "PRAGMA cache_size = -131072";

// A rebuild writes every page of the index once, in order, and reads back
// almost none: a small cache spills the written pages to the log early and
// reuses its memory while the processor's caches still hold it, where a large
// one first fills with fresh memory and then walks all of it at the commit.
inline constexpr const char* bulk_cache_setting = "PRAGMA cache_size = -8192";

// Keeps the small cache from its making to its end, then the ordinary one
// again (the setting belongs to the connection, not to a transaction, so it
// is put back whatever the rebuild's outcome).
class BulkCache {
 public:
  explicit BulkCache(Database& database) : database_(&database) {
    (void)database_->execute(bulk_cache_setting);
  }
  BulkCache(const BulkCache&) = delete;
  BulkCache& operator=(const BulkCache&) = delete;
  ~BulkCache() { (void)database_->execute(ordinary_cache_setting); }

 private:
  Database* database_;
};

}  // namespace tarnwick::search::detail
