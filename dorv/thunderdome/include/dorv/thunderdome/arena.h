// `Arena<T>`: a generational arena. Values live in a vector of slots and are
// reached through an `Index` (slot, generation). Removing a value leaves its
// slot empty with the same generation and puts it at the head of a LIFO free
// list; the next insertion reuses the most recently emptied slot with the
// generation raised by one (4,294,967,295 is followed by 1, never 0). An index
// kept after its value was removed therefore finds nothing, never the value
// that replaced it. Storage only grows; an arena has one owner and one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dorv/base/panic.h"

namespace dorv::thunderdome {

// A 32-bit number that is never 0.
class Generation {
 public:
  static constexpr Generation first() { return Generation(1); }
  static constexpr std::optional<Generation> from_u32(std::uint32_t v) {
    if (v == 0)
      return std::nullopt;
    return Generation(v);
  }
  constexpr std::uint32_t to_u32() const { return value_; }
  // The next generation; 4,294,967,295 is followed by 1.
  constexpr Generation next() const { return Generation(value_ == UINT32_MAX ? 1 : value_ + 1); }
  friend constexpr bool operator==(Generation, Generation) = default;

 private:
  constexpr explicit Generation(std::uint32_t v) : value_(v) {}
  std::uint32_t value_;
};

inline std::string to_debug_string(Generation g) {
  return "Generation(" + std::to_string(g.to_u32()) + ")";
}

struct Index {
  std::uint32_t slot;
  Generation generation;
  friend constexpr bool operator==(const Index&, const Index&) = default;
};

inline std::string to_debug_string(const Index& i) {
  return "Index { slot: " + std::to_string(i.slot) +
         ", generation: " + to_debug_string(i.generation) + " }";
}

// A free-list link: slot + 1 held in a non-zero 32-bit value.
class FreePointer {
 public:
  static FreePointer from_slot(std::uint32_t slot) {
    if (slot == UINT32_MAX)
      base::panic("a free-list link cannot name slot 4294967295");
    return FreePointer(slot + 1);
  }
  std::uint32_t slot() const { return value_ - 1; }
  friend bool operator==(FreePointer, FreePointer) = default;

 private:
  explicit FreePointer(std::uint32_t v) : value_(v) {}
  std::uint32_t value_;
};

// Lets tests reach an arena's slots (for generation wrap-around).
template <typename T>
struct ArenaTestAccess;

template <typename T>
class Arena {
 public:
  Arena() = default;

  std::uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity_slots() const { return storage_.size(); }

  Index insert(T value) {
    if (size_ == UINT32_MAX)
      base::panic("Cannot insert more than 4294967295 values into an Arena");
    ++size_;
    if (!first_free_) {
      if (storage_.size() >= UINT32_MAX) {
        base::panic("broken invariant: Arena storage exceeded 4294967295 slots");
      }
      const auto slot = static_cast<std::uint32_t>(storage_.size());
      storage_.push_back(Occupied{Generation::first(), std::move(value)});
      return {slot, Generation::first()};
    }
    const std::uint32_t slot = first_free_->slot();
    if (slot >= storage_.size()) {
      base::panic("broken invariant: first_free pointed past the end of the arena's storage");
    }
    auto* empty = std::get_if<Empty>(&storage_[slot]);
    if (!empty)
      base::panic("broken invariant: first_free pointed to an occupied entry");
    first_free_ = empty->next_free;
    const Generation generation = empty->generation.next();
    storage_[slot] = Occupied{generation, std::move(value)};
    return {slot, generation};
  }

  std::optional<T> remove(Index index) {
    if (index.slot >= storage_.size())
      return std::nullopt;
    auto* occupied = std::get_if<Occupied>(&storage_[index.slot]);
    if (!occupied || occupied->generation != index.generation)
      return std::nullopt;
    if (size_ == 0)
      base::panic("broken invariant: removing from an arena that holds no value");
    T value = std::move(occupied->value);
    storage_[index.slot] = Empty{index.generation, first_free_};
    first_free_ = FreePointer::from_slot(index.slot);
    --size_;
    return value;
  }

  const T* get(Index index) const { return lookup(index); }
  T* get_mut(Index index) { return const_cast<T*>(lookup(index)); }

  // Both values at once; equal indexes stop the program.
  std::pair<T*, T*> get2_mut(Index first, Index second) {
    if (first == second)
      base::panic("Arena::get2_mut is called with two identical indices");
    if (first.slot == second.slot) {
      if (T* v = get_mut(first))
        return {v, nullptr};
      return {nullptr, get_mut(second)};
    }
    return {get_mut(first), get_mut(second)};
  }

 private:
  friend struct ArenaTestAccess<T>;

  struct Occupied {
    Generation generation;
    T value;
  };
  struct Empty {
    Generation generation;
    std::optional<FreePointer> next_free;
  };
  using Entry = std::variant<Occupied, Empty>;

  const T* lookup(Index index) const {
    if (index.slot >= storage_.size())
      return nullptr;
    const auto* occupied = std::get_if<Occupied>(&storage_[index.slot]);
    if (!occupied || occupied->generation != index.generation)
      return nullptr;
    return &occupied->value;
  }

  std::vector<Entry> storage_;
  std::uint32_t size_ = 0;
  std::optional<FreePointer> first_free_;
};

}  // namespace dorv::thunderdome
