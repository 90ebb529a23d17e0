// The limits of a store's image: its offsets are 32-bit and key lengths in
// its meta 16-bit.
#pragma once

#include <cstddef>

namespace dorv::kv_store {

// The longest key a store takes.
inline constexpr std::size_t kMaxKeySize = 65'535;
// The longest image an export writes or an import reads.
inline constexpr std::size_t kMaxImageSize = 0xFFFF'FFFF;

}  // namespace dorv::kv_store
