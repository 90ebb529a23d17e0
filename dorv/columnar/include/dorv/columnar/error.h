// ColumnarError: the one error type of the columnar codec, with its display
// and debug texts. The codec raises three kinds: a failure of the compact
// serializer under it, and the run-length strategies' encode and decode
// failures. The engine's common::DorvError converts from it (see to_dorv_error.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "dorv/common/wire.h"

namespace dorv::columnar {

// What went wrong inside the compact binary serializer.
using SerializeErrorKind = common::WireErrorKind;

class ColumnarError {
 public:
  enum class Kind : std::uint8_t { serialize_error, rle_encode_error, rle_decode_error };

  static ColumnarError serialize(SerializeErrorKind kind);
  static ColumnarError rle_encode(std::string text);
  static ColumnarError rle_decode(std::string text);

  Kind kind() const { return kind_; }
  SerializeErrorKind serialize_kind() const { return serialize_kind_; }
  // The text of the run-length kinds (empty for a serializer failure).
  const std::string& text() const { return text_; }

  std::string message() const;  // display form
  std::string debug() const;    // variant name and payload

  bool operator==(const ColumnarError&) const = default;

 private:
  ColumnarError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  SerializeErrorKind serialize_kind_ = SerializeErrorKind::end_of_input;
  std::string text_;
};

template <class T>
using Result = std::expected<T, ColumnarError>;

}  // namespace dorv::columnar
