// Reading the ranges of a hunk header line.
#include <charconv>
#include <limits>

#include "tarnwick/git/diffs.h"

namespace tarnwick::git::diffs {
namespace {

// Parses a hunk header into its four numbers, old start and count, then new start and count. The
// text is cut at the three fixed markers, each side is read as a range, and each range as one or
// two numbers. Anything malformed gives nullopt, never a partial result.
constexpr std::string_view kOpening = "@@ -";
constexpr std::string_view kNewRange = " +";
constexpr std::string_view kClosing = " @@";

// A decimal number that fits 32 bits, one leading "+" allowed.
std::optional<std::uint32_t> number(std::string_view text) {
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint32_t value = 0;
  // The digits were checked above, so what can still fail is the size: 4294967295 is accepted and
  // 4294967296 is not.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// "start" (one line) or "start,count".
std::optional<std::pair<std::uint32_t, std::uint32_t>> range(std::string_view text) {
  const std::size_t comma = text.find(',');
  auto start = number(text.substr(0, comma));
  if (!start)
    return std::nullopt;
  if (comma == std::string_view::npos)
    return std::pair{*start, 1u};
  auto count = number(text.substr(comma + 1));
  if (!count)
    return std::nullopt;
  return std::pair{*start, *count};
}

}  // namespace

std::optional<HunkRanges> hunk_ranges(std::string_view header) {
  if (!header.starts_with(kOpening))
    return std::nullopt;
  header.remove_prefix(kOpening.size());
  const std::size_t split = header.find(kNewRange);
  if (split == std::string_view::npos)
    return std::nullopt;
  const std::string_view old_text = header.substr(0, split);
  std::string_view new_text = header.substr(split + kNewRange.size());
  // Text after the closing marker is ignored. For "@@ -12,3 +14 @@ main" the new side is "14", and
  // the result is 12, 3, 14, 1. Without a closing marker the whole rest must be a range.
  new_text = new_text.substr(0, new_text.find(kClosing));
  if (new_text.empty())
    return std::nullopt;
  auto old_range = range(old_text);
  auto new_range = range(new_text);
  if (!old_range || !new_range)
    return std::nullopt;
  return HunkRanges{old_range->first, old_range->second, new_range->first, new_range->second};
}

}  // namespace tarnwick::git::diffs
