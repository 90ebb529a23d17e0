// ColumnarError: the one error type of the columnar codec, with its display
// and debug texts. The engine's DorvError converts from it (see to_dorv_error.h).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "dorv/common/wire.h"

namespace dorv::columnar {

// What went wrong inside the compact binary serializer.
using SerializeErrorKind = dorv::WireErrorKind;

class ColumnarError {
 public:
  enum class Kind : std::uint8_t {
    SerializeError,
    ColumnarEncodeError,
    ColumnarDecodeError,
    RleEncodeError,
    RleDecodeError,
    InvalidStrategy,
    IOError,
    OverflowError,
    Unknown,
  };

  static ColumnarError serialize(SerializeErrorKind kind);
  static ColumnarError columnar_encode(std::string text);
  static ColumnarError columnar_decode(std::string text);
  static ColumnarError rle_encode(std::string text);
  static ColumnarError rle_decode(std::string text);
  static ColumnarError invalid_strategy(std::uint8_t code);
  static ColumnarError io(std::string system_text);
  static ColumnarError overflow();
  static ColumnarError unknown();

  Kind kind() const { return kind_; }
  SerializeErrorKind serialize_kind() const { return serialize_kind_; }
  // The text payload of the text-carrying variants (empty otherwise).
  const std::string& text() const { return text_; }
  std::uint8_t strategy() const { return strategy_; }

  std::string message() const;  // display form
  std::string debug() const;    // variant name and payload

  bool operator==(const ColumnarError&) const = default;

 private:
  ColumnarError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  SerializeErrorKind serialize_kind_ = SerializeErrorKind::EndOfInput;
  std::string text_;
  std::uint8_t strategy_ = 0;
};

template <class T>
using Result = std::expected<T, ColumnarError>;

}  // namespace dorv::columnar
