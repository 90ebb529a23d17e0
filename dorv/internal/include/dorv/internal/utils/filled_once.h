// `FilledOnce`: a value that is computed at most once on first demand and then
// shared by every reader. A fill that fails leaves it empty, so a later call
// tries again; two callers racing to fill it run the fill once, the other
// waiting for its result. Once filled the value never changes, so references
// to it stay good for the holder's lifetime.
#pragma once

#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>

namespace dorv::internal {

template <class T>
class FilledOnce {
 public:
  FilledOnce() = default;
  FilledOnce(const FilledOnce&) = delete;
  FilledOnce& operator=(const FilledOnce&) = delete;

  // The value, or none while unfilled.
  const T* get() const { return filled_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  // The value, filled by `fill` (answering std::expected<T, E>) when empty;
  // fill's error otherwise.
  template <class F>
  auto get_or_try_fill(F&& fill) const
      -> std::expected<const T*, typename decltype(fill())::error_type> {
    if (const T* value = get()) {
      return value;
    }
    std::lock_guard lock(mutex_);
    if (const T* value = get()) {
      return value;
    }
    auto made = std::forward<F>(fill)();
    if (!made) {
      return std::unexpected(std::move(made.error()));
    }
    value_.emplace(std::move(*made));
    filled_.store(true, std::memory_order_release);
    return &*value_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::atomic<bool> filled_{false};
  mutable std::optional<T> value_;
};

}  // namespace dorv::internal
