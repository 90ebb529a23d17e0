// Conversion of ColumnarError into DorvError.
#include "dorv/columnar/to_dorv_error.h"

namespace dorv::columnar {

DorvError to_dorv_error(const ColumnarError& error) {
  using Kind = ColumnarError::Kind;
  switch (error.kind()) {
    case Kind::ColumnarDecodeError:
    case Kind::RleEncodeError:
    case Kind::RleDecodeError:
    case Kind::OverflowError:
      return DorvError::from_columnar(DorvError::ColumnarFailure::Decoding, error.message());
    default:
      return DorvError::from_columnar(DorvError::ColumnarFailure::Other, error.message());
  }
}

}  // namespace dorv::columnar
