// Reading the release manifest and comparing semantic versions.
#include "tarnwick/updater/manifest.h"

#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::updater {
namespace {

UpdaterError manifest_error(std::string text) {
  return {UpdaterError::Kind::manifest, "The release manifest " + std::move(text)};
}

std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto dot = text.find('.');
    out.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos)
      return out;
    text.remove_prefix(dot + 1);
  }
}

bool is_numeric(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool valid_identifiers(std::string_view text, bool numbers_without_zeros) {
  for (auto id : identifiers(text)) {
    if (id.empty())
      return false;
    if (!std::all_of(id.begin(), id.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
        }))
      return false;
    if (numbers_without_zeros && is_numeric(id) && id.size() > 1 && id[0] == '0')
      return false;
  }
  return true;
}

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

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
#error "no platform key for this processor"
#endif
}

std::expected<config::SemanticVersion, std::string> parse_version(std::string_view text) {
  auto version = config::parse_semantic_version(text);
  if (!version)
    return std::unexpected(version.error());
  if (!version->pre_release.empty() && !valid_identifiers(version->pre_release, true))
    return std::unexpected(std::string("invalid pre-release"));
  if (!version->build.empty() && !valid_identifiers(version->build, false))
    return std::unexpected(std::string("invalid build metadata"));
  return version;
}

std::strong_ordering compare_versions(const config::SemanticVersion& a,
                                      const config::SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  const auto left = identifiers(a.pre_release), right = identifiers(b.pre_release);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i)
    if (auto order = compare_identifier(left[i], right[i]); order != 0)
      return order;
  return left.size() <=> right.size();
}

std::expected<Release, UpdaterError> parse_manifest(std::string_view text,
                                                    std::string_view platform) {
  auto parsed = json::parse_strict(text);
  if (!parsed)
    return std::unexpected(manifest_error("is not valid JSON: " + parsed.error()));
  const json::Json& root = *parsed;
  if (!root.is_object())
    return std::unexpected(manifest_error("is not a JSON object"));
  const auto text_member =
      [&](const json::Json& object, const char* key,
          bool required) -> std::expected<std::optional<std::string>, UpdaterError> {
    const auto it = object.find(key);
    if (it == object.end() || (!required && it->is_null())) {
      if (required)
        return std::unexpected(manifest_error(std::string("has no \"") + key + "\""));
      return std::optional<std::string>{};
    }
    if (!it->is_string())
      return std::unexpected(manifest_error(std::string("has a \"") + key + "\" that is not text"));
    return std::optional<std::string>{it->get<std::string>()};
  };

  Release release;
  auto version = text_member(root, "version", true);
  if (!version)
    return std::unexpected(version.error());
  release.version_text = **version;
  auto semantic = parse_version(release.version_text);
  if (!semantic)
    return std::unexpected(manifest_error("names the version \"" + release.version_text +
                                          "\", which is not a semantic version (" +
                                          semantic.error() + ")"));
  release.version = *semantic;
  auto notes = text_member(root, "notes", false);
  if (!notes)
    return std::unexpected(notes.error());
  release.notes = *notes;
  auto date = text_member(root, "pub_date", false);
  if (!date)
    return std::unexpected(date.error());
  release.pub_date = *date;

  const auto platforms = root.find("platforms");
  if (platforms == root.end() || !platforms->is_object())
    return std::unexpected(manifest_error("has no \"platforms\" object"));
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end())
    return std::unexpected(
        manifest_error("offers no update for the platform \"" + std::string(platform) + "\""));
  if (!entry->is_object())
    return std::unexpected(
        manifest_error("has an entry for \"" + std::string(platform) + "\" that is not an object"));
  auto url = text_member(*entry, "url", true);
  if (!url)
    return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature", true);
  if (!signature)
    return std::unexpected(signature.error());
  release.url = **url;
  release.signature = **signature;
  return release;
}

}  // namespace tarnwick::updater
