// `Generation` and `Index`: how an arena names a value. A generation is a
// 32-bit number that is never 0; an index is a slot and the generation of the
// value it names there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dorv::thunderdome {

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

}  // namespace dorv::thunderdome
