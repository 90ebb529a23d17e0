// The release manifest "latest.json".
//
// The manifest is one JSON object: "version" (a semantic version, the
// release's), "notes" (text, optional), "pub_date" (the publication time as
// text, optional) and "platforms", an object from platform key
// ("linux-x86_64", …) to {"url": the file's address, "signature": the
// standard Base64 of its signature file}.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/config/app_configuration.h"
#include "tarnwick/updater/error.h"

namespace tarnwick::updater {

// This build's platform key: "linux-" and the processor architecture.
std::string_view platform_key();

struct Release {
  config::SemanticVersion version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 of the signature file
};

// The manifest's entry for `platform`.
std::expected<Release, UpdaterError> parse_manifest(std::string_view text,
                                                    std::string_view platform = platform_key());

}  // namespace tarnwick::updater
