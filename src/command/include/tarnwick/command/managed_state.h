// The program-wide state objects, registered once at start-up and found by
// type. Commands borrow them; they live until the process ends.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace tarnwick::command {

class ManagedState {
 public:
  // Registers `object` under its type. False when that type is already
  // registered (the first registration stands).
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::unique_lock lock(mutex_);
    return objects_.emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  template <class T>
  T* get() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  std::shared_ptr<T> shared() const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace tarnwick::command
