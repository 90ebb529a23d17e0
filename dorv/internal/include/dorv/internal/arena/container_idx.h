// `ContainerIdx`: the 32-bit handle of a container inside one document.
//
// Bits 0-26 are the container's slot in the document's arena (so one document
// holds at most 134,217,728 containers); bits 27-31 its kind, so the kind is
// known without a table lookup. A known kind is its byte code (Map 0, List 1,
// Text 2, Tree 3, MovableList 4); an unknown kind k sets bit 31 and keeps the
// low 4 bits of k in bits 27-30, so unknown kinds that agree in those bits look
// alike here (the arena's table keeps the full id). Reading back, a kind field
// of 5 to 15 (never written) reads as that unknown kind. Examples: Text in
// slot 5 is 0x10000005, unknown kind 7 in slot 3 is 0xB8000003.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dorv/common/container_id.h"

namespace dorv::internal {

class ContainerIdx {
 public:
  static constexpr std::uint32_t kSlotBits = 27;
  static constexpr std::uint32_t kMaxSlots = std::uint32_t{1} << kSlotBits;

  // A slot at or beyond kMaxSlots stops the program.
  static ContainerIdx from_slot(std::uint32_t slot, common::ContainerType type);
  static constexpr ContainerIdx from_raw(std::uint32_t raw) { return ContainerIdx(raw); }

  constexpr std::uint32_t to_raw() const { return raw_; }
  constexpr std::uint32_t slot() const { return raw_ & (kMaxSlots - 1); }
  common::ContainerType kind() const;

  friend constexpr auto operator<=>(ContainerIdx, ContainerIdx) = default;

 private:
  explicit constexpr ContainerIdx(std::uint32_t raw) : raw_(raw) {}
  std::uint32_t raw_;
};

// "ContainerIdx(Text 5)": the kind's name and the slot.
std::string to_debug_string(ContainerIdx idx);

struct ContainerIdxHash {
  std::size_t operator()(ContainerIdx idx) const;
};

}  // namespace dorv::internal
