// Display and debug texts of ColumnarError.
#include "dorv/columnar/error.h"

#include <string>

namespace dorv::columnar {

namespace {

std::string_view serialize_error_name(SerializeErrorKind kind) {
  switch (kind) {
    case SerializeErrorKind::EndOfInput:
      return "DeserializeUnexpectedEnd";
    case SerializeErrorKind::BadVarint:
      return "DeserializeBadVarint";
    case SerializeErrorKind::BadOptionTag:
      return "DeserializeBadOption";
    case SerializeErrorKind::SerializeCustom:
      return "SerdeSerCustom";
    case SerializeErrorKind::DecodeCustom:
      return "SerdeDeCustom";
  }
  return "Unknown";
}

}  // namespace

ColumnarError ColumnarError::serialize(SerializeErrorKind kind) {
  ColumnarError e(Kind::SerializeError, {});
  e.serialize_kind_ = kind;
  return e;
}
ColumnarError ColumnarError::columnar_encode(std::string text) {
  return {Kind::ColumnarEncodeError, std::move(text)};
}
ColumnarError ColumnarError::columnar_decode(std::string text) {
  return {Kind::ColumnarDecodeError, std::move(text)};
}
ColumnarError ColumnarError::rle_encode(std::string text) {
  return {Kind::RleEncodeError, std::move(text)};
}
ColumnarError ColumnarError::rle_decode(std::string text) {
  return {Kind::RleDecodeError, std::move(text)};
}
ColumnarError ColumnarError::invalid_strategy(std::uint8_t code) {
  ColumnarError e(Kind::InvalidStrategy, {});
  e.strategy_ = code;
  return e;
}
ColumnarError ColumnarError::io(std::string system_text) {
  return {Kind::IOError, std::move(system_text)};
}
ColumnarError ColumnarError::overflow() {
  return {Kind::OverflowError, {}};
}
ColumnarError ColumnarError::unknown() {
  return {Kind::Unknown, {}};
}

std::string ColumnarError::message() const {
  switch (kind_) {
    case Kind::SerializeError:
      return "compact serializer error: " + WireError{serialize_kind_, {}}.message();
    case Kind::ColumnarEncodeError:
      return "`" + text_ + "` during columnar encoding";
    case Kind::ColumnarDecodeError:
      return "`" + text_ + "` during columnar decoding";
    case Kind::RleEncodeError:
      return "`" + text_ + "` during rle encoding";
    case Kind::RleDecodeError:
      return "`" + text_ + "` during rle decoding";
    case Kind::InvalidStrategy:
      return "invalid strategy code `" + std::to_string(strategy_) + "`";
    case Kind::IOError:
      return "io error: " + text_;
    case Kind::OverflowError:
      return "overflow error";
    case Kind::Unknown:
      return "unknown data store error";
  }
  return "unknown data store error";
}

namespace {

// A text in double quotes with the usual escapes, as debug output shows it.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string ColumnarError::debug() const {
  switch (kind_) {
    case Kind::SerializeError:
      return "SerializeError(" + std::string(serialize_error_name(serialize_kind_)) + ")";
    case Kind::ColumnarEncodeError:
      return "ColumnarEncodeError(" + quoted(text_) + ")";
    case Kind::ColumnarDecodeError:
      return "ColumnarDecodeError(" + quoted(text_) + ")";
    case Kind::RleEncodeError:
      return "RleEncodeError(" + quoted(text_) + ")";
    case Kind::RleDecodeError:
      return "RleDecodeError(" + quoted(text_) + ")";
    case Kind::InvalidStrategy:
      return "InvalidStrategy(" + std::to_string(strategy_) + ")";
    case Kind::IOError:
      return "IOError(" + quoted(text_) + ")";
    case Kind::OverflowError:
      return "OverflowError";
    case Kind::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

}  // namespace dorv::columnar
