// Conversion of ColumnarError into common::DorvError.
#include "dorv/columnar/to_dorv_error.h"

namespace dorv::columnar {

// Classes serializer errors as `other` and every remaining kind, run-length encoding included, as
// `decoding`, then hands that class and the message text to DorvError::from_columnar.
common::DorvError to_dorv_error(const ColumnarError& error) {
  using common::DorvError;
  const auto failure = error.kind() == ColumnarError::Kind::serialize_error
                           ? common::DorvError::ColumnarFailure::other
                           : common::DorvError::ColumnarFailure::decoding;
  return common::DorvError::from_columnar(failure, error.message());
}

}  // namespace dorv::columnar
