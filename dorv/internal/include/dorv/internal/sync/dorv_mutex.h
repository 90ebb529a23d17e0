// The document's named mutexes: one over the transaction slot, the change
// history, the document state and the diff calculator each. An operation that
// needs several takes them in that order (transaction slot, history, state),
// and after them only the short-lived leaf locks (the arena's tables, the
// key-value store, subscriber sets); it never waits for an earlier one while
// holding a later one. The kind names which of the four a mutex is; a poisoned
// named mutex stops the program with "poisoned DorvMutex".
#pragma once

#include <cstdint>
#include <utility>

#include "dorv/internal/sync/lock.h"

namespace dorv::internal::sync {

enum class LockKind : std::uint8_t { txn, oplog, doc_state, diff_calculator };

template <class T>
using DorvMutexGuard = MutexGuard<T>;

template <class T>
class DorvMutex {
 public:
  template <class... Args>
  explicit DorvMutex(LockKind kind, Args&&... args)
      : kind_(kind), inner_(std::forward<Args>(args)...) {}

  LockKind kind() const { return kind_; }
  DorvMutexGuard<T> lock() { return inner_.lock_with_kind("DorvMutex"); }
  // Whether another holder has it (or it is poisoned), without waiting.
  bool is_locked() { return inner_.is_locked(); }

 private:
  LockKind kind_;
  Mutex<T> inner_;
};

}  // namespace dorv::internal::sync
