// How a request of the application scheme becomes a response: the path is
// normalised and looked up with three fallbacks ending at the boot page, and
// the content type comes from the body's leading bytes or the requested
// path's extension.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/assets/frontend_assets.h"

namespace tarnwick::assets {

struct ServedAsset {
  std::string key;   // the key that was found
  std::string path;  // the normalised requested path, without a leading "/"
  std::vector<std::uint8_t> body;
  std::string content_type;
  bool boot_page_fallback = false;  // answered by the last fallback, "index.html"
};

struct AssetNotFound {
  std::string path;
  std::string display() const { return "asset not found: " + path; }
};

// `request_path` is the URL's path, with or without its query.
std::expected<ServedAsset, AssetNotFound> serve_asset(const FrontendAssets& assets,
                                                      std::string_view request_path);

// Percent-decoding; bytes that do not form valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The content type of `body` served for `path`.
std::string content_type_for(std::span<const std::uint8_t> body, std::string_view path);

}  // namespace tarnwick::assets
