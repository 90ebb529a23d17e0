// The link of an arena's free list: slot + 1 held in a non-zero 32-bit value,
// so an absent link costs no extra space.
#pragma once

#include <cstdint>

#include "dorv/base/panic.h"

namespace dorv::thunderdome::detail {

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

}  // namespace dorv::thunderdome::detail
