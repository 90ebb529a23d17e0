// `Arena<T>`: a generational arena. Values live in a vector of slots and are
// reached through an `Index` (slot, generation). Removing a value leaves its
// slot empty with the same generation and puts it at the head of a LIFO free
// list; the next insertion reuses the most recently emptied slot with the
// generation raised by one (4,294,967,295 is followed by 1, never 0). An index
// kept after its value was removed therefore finds nothing, never the value
// that replaced it. Storage only grows; an arena has one owner and one thread.
//
// Values are reached by index, and a lookup answers a `Ref` (ref.h), good
// until the next insert or remove on this arena: an insert may move every
// value, a remove destroys one. Checked arenas (debug builds) stop the program
// when a Ref is used after such a change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/base/panic.h"
#include "dorv/thunderdome/detail/free_pointer.h"
#include "dorv/thunderdome/index.h"
#include "dorv/thunderdome/ref.h"

namespace dorv::thunderdome {

// Lets tests reach an arena's slots (for generation wrap-around).
template <typename T>
struct ArenaTestAccess;

template <typename T, bool Checked = kCheckReferences>
class Arena {
 public:
  Arena() = default;
  // A copy has its own change count; the Refs of the original stay the
  // original's.
  Arena(const Arena& other)
      : storage_(other.storage_), size_(other.size_), first_free_(other.first_free_) {}
  Arena& operator=(const Arena& other) {
    if (this != &other) {
      changed();
      storage_ = other.storage_;
      size_ = other.size_;
      first_free_ = other.first_free_;
    }
    return *this;
  }
  Arena(Arena&& other) noexcept(!Checked)
      : storage_(std::move(other.storage_)),
        size_(std::exchange(other.size_, 0)),
        first_free_(std::exchange(other.first_free_, std::nullopt)) {}
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      changed();
      storage_ = std::move(other.storage_);
      size_ = std::exchange(other.size_, 0);
      first_free_ = std::exchange(other.first_free_, std::nullopt);
    }
    return *this;
  }

  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Slots in the storage: the peak number of values held at once.
  std::size_t capacity_slots() const { return storage_.size(); }

  Index insert(T value) {
    if (size_ == UINT32_MAX)
      base::panic("Cannot insert more than 4294967295 values into an Arena");
    changed();
    ++size_;
    if (!first_free_) {
      if (storage_.size() >= UINT32_MAX)
        base::panic("broken invariant: Arena storage exceeded 4294967295 slots");
      const auto slot = static_cast<std::uint32_t>(storage_.size());
      storage_.push_back(Occupied{Generation::first(), std::move(value)});
      return {slot, Generation::first()};
    }
    const std::uint32_t slot = first_free_->slot();
    if (slot >= storage_.size())
      base::panic("broken invariant: first_free pointed past the end of the arena's storage");
    auto* empty = std::get_if<Empty>(&storage_[slot]);
    if (!empty)
      base::panic("broken invariant: first_free pointed to an occupied entry");
    first_free_ = empty->next_free;
    const Generation generation = empty->generation.next();
    storage_[slot] = Occupied{generation, std::move(value)};
    return {slot, generation};
  }

  // The value, or nothing (and no change) when the index finds nothing.
  std::optional<T> remove(Index index) {
    Occupied* occupied = lookup(index);
    if (!occupied)
      return std::nullopt;
    if (size_ == 0)
      base::panic("broken invariant: removing from an arena that holds no value");
    changed();
    T value = std::move(occupied->value);
    storage_[index.slot] = Empty{index.generation, first_free_};
    first_free_ = detail::FreePointer::from_slot(index.slot);
    --size_;
    return value;
  }

  bool contains(Index index) const { return lookup(index) != nullptr; }
  Ref<const T, Checked> get(Index index) const { return ref<const T>(lookup(index)); }
  Ref<T, Checked> get_mut(Index index) { return ref<T>(lookup(index)); }

  // Both values at once; equal indexes stop the program. Two indexes of one
  // slot find at most one value.
  std::pair<Ref<T, Checked>, Ref<T, Checked>> get2_mut(Index first, Index second) {
    if (first == second)
      base::panic("Arena::get2_mut is called with two identical indices");
    Occupied* a = lookup(first);
    Occupied* b = lookup(second);
    if (first.slot == second.slot && a)
      b = nullptr;
    return {ref<T>(a), ref<T>(b)};
  }

 private:
  friend struct ArenaTestAccess<T>;

  struct Occupied {
    Generation generation;
    T value;
  };
  struct Empty {
    Generation generation;
    std::optional<detail::FreePointer> next_free;
  };
  using Entry = std::variant<Occupied, Empty>;

  // The change count that checked Refs compare against. It lives on the heap
  // so that it stays where Refs look for it when the arena itself moves.
  struct NoChangeCount {
    void bump() {}
    const std::uint64_t* address() const { return nullptr; }
  };
  struct ChangeCount {
    void bump() { ++*count; }
    const std::uint64_t* address() const { return count.get(); }
    std::unique_ptr<std::uint64_t> count = std::make_unique<std::uint64_t>(0);
  };

  void changed() { changes_.bump(); }

  Occupied* lookup(Index index) const {
    if (index.slot >= storage_.size())
      return nullptr;
    auto* occupied = std::get_if<Occupied>(&storage_[index.slot]);
    if (!occupied || occupied->generation != index.generation)
      return nullptr;
    return const_cast<Occupied*>(occupied);
  }

  template <typename V>
  Ref<V, Checked> ref(Occupied* occupied) const {
    return Ref<V, Checked>(occupied ? &occupied->value : nullptr, changes_.address());
  }

  std::vector<Entry> storage_;
  std::uint32_t size_ = 0;
  std::optional<detail::FreePointer> first_free_;
  std::conditional_t<Checked, ChangeCount, NoChangeCount> changes_;
};

}  // namespace dorv::thunderdome
