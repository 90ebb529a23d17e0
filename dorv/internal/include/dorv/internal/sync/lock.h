// The engine's lock wrappers: a mutex and a reader-writer lock that own the
// value they guard and hand it out only through a guard.
//
// A lock is poisoned when a guard that may change the value (a mutex guard, a
// write guard) is released while an exception unwinds through its holder: the
// value may be half changed. Every later attempt to take a poisoned lock stops
// the program with "poisoned {kind}": "mutex" for a mutex, "rwlock" for a
// reader-writer lock, or the kind a caller names (the document's named mutexes
// name "DorvMutex"). There is no recovery; the engine treats a poisoned lock as
// a broken invariant of its own.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace dorv::internal::sync {

// The shared failure path of every lock: the caller has released whatever it
// held; this stops the program with "poisoned {kind}".
[[noreturn]] void stop_poisoned(std::string_view kind);

namespace detail {

// Marks a lock poisoned when the guard holding it goes while an exception
// unwinds through the holder.
class UnwindWatch {
 public:
  UnwindWatch() : exceptions_(std::uncaught_exceptions()) {}
  bool unwinding() const { return std::uncaught_exceptions() > exceptions_; }

 private:
  int exceptions_;
};

// Exclusive access to the value of a Mutex or a RwLock; releases the lock
// when it goes, poisoning it when that happens during unwinding.
template <class Lock, class T>
class ExclusiveGuard {
 public:
  ExclusiveGuard(ExclusiveGuard&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)), watch_(other.watch_) {}
  ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
  ExclusiveGuard(const ExclusiveGuard&) = delete;
  ~ExclusiveGuard() {
    if (!lock_) {
      return;
    }
    if (watch_.unwinding()) {
      lock_->poisoned_.store(true, std::memory_order_release);
    }
    lock_->mutex_.unlock();
  }

  T& operator*() const { return lock_->value_; }
  T* operator->() const { return &lock_->value_; }

 private:
  friend Lock;
  explicit ExclusiveGuard(Lock* lock) : lock_(lock) {}

  Lock* lock_;
  UnwindWatch watch_;
};

}  // namespace detail

template <class T>
class Mutex;
template <class T>
class RwLock;

template <class T>
using MutexGuard = detail::ExclusiveGuard<Mutex<T>, T>;
template <class T>
using WriteGuard = detail::ExclusiveGuard<RwLock<T>, T>;

template <class T>
class Mutex {
 public:
  template <class... Args>
  explicit Mutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the mutex is free; a poisoned mutex stops the program with
  // "poisoned mutex".
  MutexGuard<T> lock() { return lock_with_kind("mutex"); }

  // As lock, naming `kind` in the stop message instead.
  MutexGuard<T> lock_with_kind(std::string_view kind) {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      stop_poisoned(kind);
    }
    return MutexGuard<T>(this);
  }

  // Whether the mutex is held or poisoned, without waiting: a free mutex is
  // taken and released again at once.
  bool is_locked() {
    if (!mutex_.try_lock()) {
      return true;
    }
    mutex_.unlock();
    return poisoned_.load(std::memory_order_acquire);
  }

 private:
  friend MutexGuard<T>;

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// Shared access to the value of a RwLock; a reader never poisons the lock.
template <class T>
class ReadGuard {
 public:
  ReadGuard(ReadGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  ReadGuard& operator=(ReadGuard&&) = delete;
  ReadGuard(const ReadGuard&) = delete;
  ~ReadGuard() {
    if (owner_) {
      owner_->mutex_.unlock_shared();
    }
  }

  const T& operator*() const { return owner_->value_; }
  const T* operator->() const { return &owner_->value_; }

 private:
  friend class RwLock<T>;
  explicit ReadGuard(const RwLock<T>* owner) : owner_(owner) {}

  const RwLock<T>* owner_;
};

template <class T>
class RwLock {
 public:
  template <class... Args>
  explicit RwLock(Args&&... args) : value_(std::forward<Args>(args)...) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  // Both stop the program with "poisoned rwlock" when the lock is poisoned.
  ReadGuard<T> read() const {
    mutex_.lock_shared();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock_shared();
      stop_poisoned("rwlock");
    }
    return ReadGuard<T>(this);
  }
  WriteGuard<T> write() {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      stop_poisoned("rwlock");
    }
    return WriteGuard<T>(this);
  }

 private:
  friend class ReadGuard<T>;
  friend WriteGuard<T>;

  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace dorv::internal::sync
