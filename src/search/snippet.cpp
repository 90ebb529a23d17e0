// The snippet builders: the opening of a body, and a piece of it around the
// first match of a folded search text.
#include <vector>

#include "tarnwick/search/text.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::search::text {
namespace {

constexpr std::size_t leading_chars = 160;
constexpr std::size_t chars_before = 60;
constexpr std::size_t chars_after = 90;
constexpr std::string_view ellipsis = "\u2026";

// Byte offset of the character `count` characters after `offset` (or the end).
std::size_t skip_chars(std::string_view text, std::size_t offset, std::size_t count) {
  while (count > 0 && offset < text.size()) {
    utf8::next_char(text, offset);
    --count;
  }
  return offset;
}

}  // namespace

std::string leading(std::string_view text) {
  const std::size_t end = skip_chars(text, 0, leading_chars);
  if (end == text.size())
    return std::string(text);
  std::string out(text.substr(0, end));
  out += ellipsis;
  return out;
}

std::string snippet_around(std::string_view body, std::string_view needle) {
  if (needle.empty())
    return leading(body);

  // Fold the body as one text, remembering for each folded byte the offset of
  // the body character it came from.
  std::string folded;
  folded.reserve(body.size());
  std::vector<std::size_t> origin;
  origin.reserve(body.size());
  std::vector<std::size_t> char_starts;  // offsets of the body's characters, in order
  bool drop_marks = false;
  for (std::size_t offset = 0; offset < body.size();) {
    const std::size_t start = offset;
    char_starts.push_back(start);
    fold_char(utf8::next_char(body, offset), folded, drop_marks);
    origin.resize(folded.size(), start);
  }

  const std::size_t found = folded.find(needle);
  if (found == std::string::npos)
    return leading(body);

  // The marked part runs from the character that made the match's first byte
  // to the start of the first character after the one that made its last
  // byte, so marks dropped by folding after the match fall inside it.
  const std::size_t start = origin[found];
  const std::size_t last = origin[found + needle.size() - 1];
  std::size_t end = body.size();
  for (std::size_t i = found + needle.size(); i < origin.size(); ++i) {
    if (origin[i] > last) {
      end = origin[i];
      break;
    }
  }

  // Up to 60 characters before the match and 90 after it.
  std::size_t chars_to_start = 0;
  while (chars_to_start < char_starts.size() && char_starts[chars_to_start] < start)
    ++chars_to_start;
  const std::size_t first_shown = chars_to_start > chars_before ? chars_to_start - chars_before : 0;
  const std::size_t before = first_shown < char_starts.size() ? char_starts[first_shown] : start;
  const std::size_t after = skip_chars(body, end, chars_after);

  std::string out;
  out.reserve(after - before + 32);
  if (before > 0)
    out += ellipsis;
  out += body.substr(before, start - before);
  out += "<mark>";
  out += body.substr(start, end - start);
  out += "</mark>";
  out += body.substr(end, after - end);
  if (after < body.size())
    out += ellipsis;
  return out;
}

}  // namespace tarnwick::search::text
