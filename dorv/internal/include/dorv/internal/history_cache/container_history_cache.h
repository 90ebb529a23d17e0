// `ContainerHistoryCache`: per-container indexes of historic operations that
// some diff calculators ask for (the last set of a map key, the last move of
// a list element as of a version). The caches are built from the whole
// history the first time a calculator needs one and kept current by every
// change the history takes afterwards; until then nothing is recorded.
//
// This is the history's handle on them: it shares the document's change
// store, takes each new change and drops every cache when an import is
// rolled back (they are rebuilt on the next question).
#pragma once

#include "dorv/internal/change/change.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {

class ContainerHistoryCache {
 public:
  explicit ContainerHistoryCache(ChangeStore store) : store_(std::move(store)) {}

  // Records the change in the caches in use; none is in use until a
  // calculator builds one.
  void insert_by_new_change(const Change& change, bool record_checkout, bool record_import);
  // Drops every cached entry.
  void free_all();
  const ChangeStore& change_store() const { return store_; }

 private:
  ChangeStore store_;
};

}  // namespace dorv::internal
