// The compression of the blocks a store's export writes: none (code 0) or
// one LZ4 frame per block (code 1).
#pragma once

#include <cstdint>

namespace dorv::kv_store {

enum class CompressionType : std::uint8_t { none = 0, lz4 = 1 };

}  // namespace dorv::kv_store
