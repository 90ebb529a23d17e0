// The engine's error for a columnar codec failure.
#pragma once

#include "dorv/columnar/error.h"
#include "dorv/common/error.h"

namespace dorv::columnar {

// Run-length failures become DecodeError
// ("Failed to decode Columnar: {message}"); a serializer failure Unknown(message).
common::DorvError to_dorv_error(const ColumnarError& error);

}  // namespace dorv::columnar
