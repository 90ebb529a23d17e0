// The history-image fuzz targets read their input as the image's entries,
// not its bytes: the key-value image carries checksums that nearly every
// mutation would break before the change store sees anything (the key-value
// store's own fuzz target covers those bytes). Each entry is a key length
// (1 byte, not 0), the key, a value length (2 bytes, little-endian) and the
// value; a short entry ends the list, a repeated key keeps the later value.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "dorv/bytes/bytes.h"
#include "dorv/kv_store/mem_store.h"

namespace dorv::fuzzing {

inline bytes::BytesSlice image_of_entries(const std::uint8_t* data, std::size_t size) {
  auto kv = kv_store::MemKvStore::new_shared();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t key_len = data[at];
    if (key_len == 0 || size - at < 1 + key_len + 2) {
      break;
    }
    const std::uint8_t* key = data + at + 1;
    const std::size_t value_len = data[at + 1 + key_len] | (data[at + 2 + key_len] << 8);
    at += 3 + key_len;
    if (size - at < value_len) {
      break;
    }
    (void)kv->store->set({key, key + key_len},
                         bytes::BytesSlice::from_bytes({data + at, value_len}));
    at += value_len;
  }
  auto image = kv->store->export_all();
  if (!image) {
    std::abort();  // a store of entries always writes its image
  }
  return *image;
}

}  // namespace dorv::fuzzing
