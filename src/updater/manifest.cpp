// Reading the release manifest.
#include "tarnwick/updater/manifest.h"

#include "tarnwick/json/json.h"

namespace tarnwick::updater {
namespace {

// Turns the manifest's text into the Release for one platform, stopping at the first problem with
// an error whose text completes the sentence begun here. Version, notes and date come from the
// root object, the url and signature from the platform's entry. Both of those are handed on as
// text, with no decoding or fetching.
UpdaterError manifest_error(std::string text) {
  return {UpdaterError::Kind::manifest, "The release manifest " + std::move(text)};
}

}  // namespace

// Chosen when compiling, so a build for a processor without a key fails instead of asking for a
// wrong one at run time.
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

std::expected<Release, UpdaterError> parse_manifest(std::string_view text,
                                                    std::string_view platform) {
  auto parsed = json::parse_strict(text);
  if (!parsed)
    return std::unexpected(manifest_error("is not valid JSON: " + parsed.error()));
  const json::Json& root = *parsed;
  if (!root.is_object())
    return std::unexpected(manifest_error("is not a JSON object"));
  // Gives an empty optional only for an optional member that is absent or null. A null "notes" is
  // therefore accepted as no notes, while a null "version" gets past the first test and fails as
  // not text.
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
  // The outer dereference opens the expected, the inner one the optional, which holds a value here
  // because a required member is never returned empty. The same holds for url and signature below.
  release.version_text = **version;
  auto semantic = config::parse_semantic_version(release.version_text);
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
  // Only the wanted platform's entry is looked at, so a malformed entry for another platform does
  // not spoil the release for this one.
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end())
    return std::unexpected(
        manifest_error("offers no update for the platform \"" + std::string(platform) + "\""));
  if (!entry->is_object())
    return std::unexpected(
        manifest_error("has an entry for \"" + std::string(platform) + "\" that is not an object"));
  // An entry needs both members; with either one absent the whole manifest is refused for this
  // platform.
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
