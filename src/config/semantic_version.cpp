// Semantic versions: the strict grammar and the precedence of versions.
#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

#include "tarnwick/config/app_configuration.h"

namespace tarnwick::config {
namespace {

// Parses version text into its parts and orders two versions by precedence. parse_semantic_version
// cuts the suffixes off from the right, checks their identifiers, and reads the three remaining
// numbers with parse_number. The comparison splits the pre-release again and counts on numeric
// identifiers having no leading zeros, which parsing ensures but a hand-filled SemanticVersion
// does not.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return false;
  out = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
    // Checked before multiplying, so that out * 10 + 9 still fits in 64 bits; the largest number
    // accepted is 18446744073709551609.
    if (out > (UINT64_MAX - 9) / 10)
      return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// The dot-separated identifiers of a pre-release or build part.
std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto dot = text.find('.');
    // With no dot left, substr takes the rest. Empty text yields one empty identifier and "a..b"
    // an empty middle one, which valid_identifiers then rejects.
    out.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos)
      return out;
    text.remove_prefix(dot + 1);
  }
}

// Also true for an empty view, so valid_identifiers tests for emptiness first.
bool is_numeric(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Identifiers of [0-9A-Za-z-], none empty; in a pre-release, numeric ones
// without leading zeros.
bool valid_identifiers(std::string_view text, bool numbers_without_zeros) {
  for (auto id : identifiers(text)) {
    if (id.empty())
      return false;
    if (!std::all_of(id.begin(), id.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        }))
      return false;
    // Refuses "rc.01" but takes "rc.0", and "rc.01a" too, since "01a" is not numeric.
    if (numbers_without_zeros && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return false;
  }
  return true;
}

// Numbers are compared as text, so they may be longer than any integer type holds: 9 against 10 is
// decided by length, 10 against 12 by digits.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_number = is_numeric(a), b_number = is_numeric(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger one.
    if (a.size() != b.size())
      return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part goes first because it may contain dashes: in "1.0.0+a-b" the dash must not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (version.build.empty())
      return std::unexpected("empty build metadata");
    if (!valid_identifiers(version.build, false))
      return std::unexpected("invalid build metadata");
    text = text.substr(0, plus);
  }
  // Only the first dash separates, so "1.0.0-a-b" has the pre-release "a-b".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (version.pre_release.empty())
      return std::unexpected("empty pre-release");
    if (!valid_identifiers(version.pre_release, true))
      return std::unexpected("invalid pre-release");
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  // A missing first dot carries npos over to second, so the one test below covers both; a third
  // dot is refused as well.
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos)
    return std::unexpected("expected MAJOR.MINOR.PATCH");
  if (!parse_number(text.substr(0, first), version.major) ||
      !parse_number(text.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(text.substr(second + 1), version.patch))
    return std::unexpected("invalid version number");
  return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  // Compares two bools, where true is the greater: 1.0.0 has an empty pre-release and so ranks
  // above 1.0.0-rc. If both are empty, the versions rank equal.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const auto left = identifiers(a.pre_release), right = identifiers(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
    if (auto order = compare_identifier(left[i], right[i]); order != 0)
      return order;
  // All shared identifiers are equal here, so "alpha" sorts before "alpha.1".
  return left.size() <=> right.size();
}

}  // namespace tarnwick::config
