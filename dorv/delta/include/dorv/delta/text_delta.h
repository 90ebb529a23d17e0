// The values and attributes of the text delta that a document's text
// changes travel in: `StringSlice` (text viewed in a shared append-only
// buffer, or owned) and `TextMeta` (the styles of the text, key to value).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "dorv/bytes/bytes.h"
#include "dorv/common/internal_string.h"
#include "dorv/common/value.h"
#include "dorv/delta/delta_rope.h"

namespace dorv::delta {

class StringSlice {
 public:
  StringSlice() = default;
  explicit StringSlice(bytes::BytesSlice bytes) : v_(std::move(bytes)) {}
  explicit StringSlice(std::string text) : v_(std::move(text)) {}

  std::string_view as_str() const;
  bool is_owned() const { return std::holds_alternative<std::string>(v_); }
  // Unicode scalar values.
  std::size_t len_unicode() const;
  std::size_t rle_len() const { return len_unicode(); }

  // Slices of one buffer that touch; owned texts when the first one's room
  // holds both.
  bool can_merge(const StringSlice& next) const;
  void merge_right(const StringSlice& next);
  // `prev` in front of this text: touching slices of one buffer, or owned
  // texts; any other pair is left as it is.
  void merge_left(const StringSlice& prev);
  // Keeps the first `pos` characters and answers the rest.
  StringSlice split(std::size_t pos);
  StringSlice slice(std::size_t start, std::size_t end) const;

  friend bool operator==(const StringSlice& a, const StringSlice& b) {
    return a.as_str() == b.as_str();
  }

 private:
  std::variant<bytes::BytesSlice, std::string> v_;
};

std::string to_debug_string(const StringSlice& s);

// The styles of a run of text, by key.
class TextMeta {
 public:
  TextMeta() = default;
  explicit TextMeta(std::map<common::InternalString, common::DorvValue> styles)
      : styles_(std::move(styles)) {}

  const std::map<common::InternalString, common::DorvValue>& styles() const { return styles_; }
  bool empty() const { return styles_.empty(); }
  void insert(common::InternalString key, common::DorvValue value);
  // Every style of `other` set here, replacing a value of the same key.
  void compose(const TextMeta& other);

  friend bool operator==(const TextMeta&, const TextMeta&) = default;

 private:
  std::map<common::InternalString, common::DorvValue> styles_;
};

std::string to_debug_string(const TextMeta& meta);

using TextDelta = DeltaRope<StringSlice, TextMeta>;
using TextDeltaBuilder = DeltaRopeBuilder<StringSlice, TextMeta>;

}  // namespace dorv::delta
