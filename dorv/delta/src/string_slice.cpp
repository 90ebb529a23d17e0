/*
 * Holds text either as a slice of a byte buffer or as an owned string, and measures it in Unicode
 * characters although it is stored as UTF-8. Splitting and slicing first turn character positions
 * into byte offsets by scanning from the start, so a cut never lands inside a character. can_merge
 * has to hold before merge_right, which throws when a buffer slice is given an owned text.
 */
#include "dorv/base/panic.h"
#include "dorv/common/utf8.h"
#include "dorv/delta/text_delta.h"

namespace dorv::delta {

namespace {

bool is_continuation(char b) {
  return (static_cast<unsigned char>(b) & 0xC0) == 0x80;
}

// The byte offset of character `n` of `text` (its size past the end).
std::size_t byte_of_char(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i]))
      continue;
    // Compared before this character is counted: for "éa" (bytes C3 A9 61) and n = 1, A9 is
    // skipped and 2 is returned.
    if (chars == n)
      return i;
    ++chars;
  }
  return text.size();
}

}  // namespace

std::string_view StringSlice::as_str() const {
  if (const auto* s = std::get_if<std::string>(&v_))
    return *s;
  return std::get<bytes::BytesSlice>(v_).as_str();
}

std::size_t StringSlice::len_unicode() const {
  std::size_t n = 0;
  for (const char b : as_str())
    n += is_continuation(b) ? 0 : 1;
  return n;
}

bool StringSlice::can_merge(const StringSlice& next) const {
  if (const auto* a = std::get_if<bytes::BytesSlice>(&v_)) {
    const auto* b = std::get_if<bytes::BytesSlice>(&next.v_);
    return b && a->is_mergable(*b);
  }
  const auto* b = std::get_if<std::string>(&next.v_);
  const std::string& a = std::get<std::string>(v_);
  // Joins only if the append fits the room already allocated: capacity 15 and size 10 take 5 more
  // bytes, not 6.
  return b && a.capacity() >= a.size() + b->size();
}

void StringSlice::merge_right(const StringSlice& next) {
  if (auto* a = std::get_if<bytes::BytesSlice>(&v_)) {
    a->merge(std::get<bytes::BytesSlice>(next.v_));
    return;
  }
  std::get<std::string>(v_) += next.as_str();
}

void StringSlice::merge_left(const StringSlice& prev) {
  if (auto* a = std::get_if<bytes::BytesSlice>(&v_)) {
    if (const auto* b = std::get_if<bytes::BytesSlice>(&prev.v_)) {
      // The join grows rightwards from a copy of `prev`, which stays unchanged.
      bytes::BytesSlice joined = *b;
      joined.merge(*a);
      *a = std::move(joined);
    }
    return;
  }
  if (const auto* b = std::get_if<std::string>(&prev.v_))
    std::get<std::string>(v_).insert(0, *b);
}

StringSlice StringSlice::split(std::size_t pos) {
  const std::size_t at = byte_of_char(as_str(), pos);
  if (auto* a = std::get_if<bytes::BytesSlice>(&v_)) {
    // Taken before the next line shortens this slice and drops the tail.
    StringSlice right(a->slice(at, a->size()));
    *a = a->slice(0, at);
    return right;
  }
  std::string& s = std::get<std::string>(v_);
  StringSlice right(s.substr(at));
  s.resize(at);
  return right;
}

StringSlice StringSlice::slice(std::size_t start, std::size_t end) const {
  const std::string_view text = as_str();
  const std::size_t from = byte_of_char(text, start);
  const std::size_t to = byte_of_char(text, end);
  if (const auto* a = std::get_if<bytes::BytesSlice>(&v_))
    return StringSlice(a->slice(from, to));
  return StringSlice(std::string(text.substr(from, to - from)));
}

std::string to_debug_string(const StringSlice& s) {
  return common::debug_quoted(s.as_str());
}

}  // namespace dorv::delta
