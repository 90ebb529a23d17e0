// The debug form of keys and values in the store's debug output.
#pragma once

#include <string>

#include "dorv/bytes/bytes.h"

namespace dorv::kv_store {

// b"..." with printable ASCII as is, \n \r \t \" \\ escaped, and every other
// byte as \xNN.
std::string debug_bytes(bytes::ByteView bytes);

}  // namespace dorv::kv_store
