// `Ref<T>`: what an arena hands out for a value it holds, a nullable handle
// used like a pointer (`if (r)`, `*r`, `r->`).
//
// The rule: a Ref is good until the next insert or remove on its arena. An
// insert may move every value (the storage grows), a remove destroys one; so
// look the index up again after either. A checked Ref carries the arena's
// change count from when it was made and stops the program when it is used
// after a change. Debug builds check every Ref; a build can choose with
// DORV_CHECK_ARENA_REFERENCES (0 or 1), and an arena can choose for itself
// with its second template argument. Unchecked, a Ref is a bare pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "dorv/base/panic.h"

namespace dorv::thunderdome {

#if defined(DORV_CHECK_ARENA_REFERENCES)
inline constexpr bool kCheckReferences = DORV_CHECK_ARENA_REFERENCES;
#elif defined(NDEBUG)
inline constexpr bool kCheckReferences = false;
#else
inline constexpr bool kCheckReferences = true;
#endif

namespace detail {

// What a checked Ref remembers of its arena; nothing for an unchecked one.
template <bool Checked>
struct Stamp {
  Stamp() = default;
  explicit Stamp(const std::uint64_t*) {}
  void check() const {}
};

template <>
struct Stamp<true> {
  Stamp() = default;
  explicit Stamp(const std::uint64_t* changes) : changes(changes), seen(*changes) {}
  void check() const {
    if (changes && *changes != seen) {
      base::panic(
          "an arena reference was used after an insert or a remove on its arena; look the index "
          "up again");
    }
  }
  const std::uint64_t* changes = nullptr;
  std::uint64_t seen = 0;
};

}  // namespace detail

template <typename T, bool Checked = kCheckReferences>
class Ref {
 public:
  Ref() = default;

  explicit operator bool() const { return value_ != nullptr; }
  friend bool operator==(const Ref& r, std::nullptr_t) { return r.value_ == nullptr; }
  T& operator*() const {
    stamp_.check();
    return *value_;
  }
  T* operator->() const {
    stamp_.check();
    return value_;
  }
  // A Ref to a member of the value, good and checked exactly as this one.
  template <typename M, typename V = std::remove_const_t<T>>
  auto member(M V::*field) const {
    Ref<std::conditional_t<std::is_const_v<T>, const M, M>, Checked> out;
    if (value_) {
      stamp_.check();
      out.value_ = &(value_->*field);
      out.stamp_ = stamp_;
    }
    return out;
  }

 private:
  template <typename, bool>
  friend class Arena;
  template <typename, bool>
  friend class Ref;
  Ref(T* value, const std::uint64_t* changes)
      : value_(value), stamp_(value ? detail::Stamp<Checked>(changes) : detail::Stamp<Checked>()) {}

  T* value_ = nullptr;
  [[no_unique_address]] detail::Stamp<Checked> stamp_;
};

}  // namespace dorv::thunderdome
