// The engine's error for a columnar codec failure.
#pragma once

#include "dorv/columnar/error.h"
#include "dorv/common/error.h"

namespace dorv::columnar {

// Decoding, run-length and overflow failures become DecodeError
// ("Failed to decode Columnar: {message}"); every other kind Unknown(message).
DorvError to_dorv_error(const ColumnarError& error);

}  // namespace dorv::columnar
