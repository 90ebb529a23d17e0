/*
 * Keeps the styles of a text run in a map ordered by key, where a later value replaces an earlier
 * one, and prints them in that order.
 */
#include "dorv/common/utf8.h"
#include "dorv/delta/text_delta.h"

namespace dorv::delta {

void TextMeta::insert(common::InternalString key, common::DorvValue value) {
  styles_.insert_or_assign(std::move(key), std::move(value));
}

void TextMeta::compose(const TextMeta& other) {
  for (const auto& [key, value] : other.styles_)
    styles_.insert_or_assign(key, value);
}

std::string to_debug_string(const TextMeta& meta) {
  std::string out = "TextMeta {";
  bool first = true;
  for (const auto& [key, value] : meta.styles()) {
    // The first entry gets only a space, so no styles print as "TextMeta { }".
    out += first ? " " : ", ";
    out += common::debug_quoted(key.as_str()) + ": " + common::to_debug_string(value);
    first = false;
  }
  return out + " }";
}

}  // namespace dorv::delta
