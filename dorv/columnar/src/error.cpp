// Display and debug texts of ColumnarError.
#include "dorv/columnar/error.h"

#include <string>

#include "dorv/common/utf8.h"

namespace dorv::columnar {

namespace {

// Builds columnar errors and renders each in two forms. The kind decides which field counts:
// serializer errors carry a SerializeErrorKind, the two run-length kinds carry a text. message()
// borrows the wording of common::WireError for serializer errors, while debug() uses the name
// table here.
std::string_view serialize_error_name(SerializeErrorKind kind) {
  switch (kind) {
    case SerializeErrorKind::end_of_input:
      return "DeserializeUnexpectedEnd";
    case SerializeErrorKind::bad_varint:
      return "DeserializeBadVarint";
    case SerializeErrorKind::bad_option_tag:
      return "DeserializeBadOption";
    case SerializeErrorKind::decode_custom:
      return "SerdeDeCustom";
  }
  return "Unknown";
}

}  // namespace

// The text stays empty; both renderers read only serialize_kind_ for this kind.
ColumnarError ColumnarError::serialize(SerializeErrorKind kind) {
  ColumnarError e(Kind::serialize_error, {});
  e.serialize_kind_ = kind;
  return e;
}
ColumnarError ColumnarError::rle_encode(std::string text) {
  return {Kind::rle_encode_error, std::move(text)};
}
ColumnarError ColumnarError::rle_decode(std::string text) {
  return {Kind::rle_decode_error, std::move(text)};
}

std::string ColumnarError::message() const {
  switch (kind_) {
    case Kind::serialize_error:
      return "compact serializer error: " + common::WireError{serialize_kind_, {}}.message();
    case Kind::rle_encode_error:
      // The text goes in unescaped, so "bad run" reads "`bad run` during rle encoding"; debug()
      // quotes it through debug_quoted instead.
      return "`" + text_ + "` during rle encoding";
    case Kind::rle_decode_error:
      return "`" + text_ + "` during rle decoding";
  }
  // A kind_ that matches no case gives an empty string.
  return {};
}

std::string ColumnarError::debug() const {
  switch (kind_) {
    case Kind::serialize_error:
      return "SerializeError(" + std::string(serialize_error_name(serialize_kind_)) + ")";
    case Kind::rle_encode_error:
      return "RleEncodeError(" + common::debug_quoted(text_) + ")";
    case Kind::rle_decode_error:
      return "RleDecodeError(" + common::debug_quoted(text_) + ")";
  }
  return {};
}

}  // namespace dorv::columnar
