// Serving rules of the application scheme: path normalisation, the lookup
// with its fallbacks, and the content type.
#include "tarnwick/assets/serving.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::assets {
namespace {

// Turns a request path into a body, the key that matched and a content type. serve_asset cuts the
// query or fragment here before it decodes, so an encoded "%3F" stays part of the path, then tries
// up to four keys in turn. For the first that yields a body, content_type_for asks sniff about the
// leading bytes and falls back to from_extension. Nothing is kept between calls.
std::string_view strip_query(std::string_view path) {
  return path.substr(0, std::min(path.find('?'), path.find('#')));
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view magic,
                       std::size_t at = 0) {
  // The size test comes first so that memcmp never reads past a short body.
  return body.size() >= at + magic.size() &&
         std::memcmp(body.data() + at, magic.data(), magic.size()) == 0;
}

// Types recognised from leading bytes; text formats are left to the path.
std::string sniff(std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "wOFF"sv) || starts_with_bytes(body, "wOF2"sv))
    return "application/font-woff";
  // The sv suffix keeps the zero bytes: a view made from a plain char pointer would end at the
  // first one.
  if (starts_with_bytes(body, "\x00\x01\x00\x00\x00"sv) || starts_with_bytes(body, "OTTO"sv) ||
      starts_with_bytes(body, "true\x00"sv))
    return "application/font-sfnt";
  if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv))
    return "image/png";
  if (starts_with_bytes(body, "\xff\xd8\xff"sv))
    return "image/jpeg";
  if (starts_with_bytes(body, "GIF87a"sv) || starts_with_bytes(body, "GIF89a"sv))
    return "image/gif";
  // RIFF is a container for several formats, so the name at byte 8 decides; bytes 4 to 7 hold a
  // size that varies by file.
  if (starts_with_bytes(body, "RIFF"sv) && starts_with_bytes(body, "WEBP"sv, 8))
    return "image/webp";
  if (starts_with_bytes(body, "%PDF-"sv))
    return "application/pdf";
  // The literal is split because "a" is a hex digit and would be read as part of the \x escape.
  if (starts_with_bytes(body,
                        "\x00"
                        "asm"sv))
    return "application/wasm";
  return {};
}

std::string from_extension(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos)
    return "application/octet-stream";
  std::string_view ext = path.substr(dot + 1);
  struct Rule {
    std::string_view ext, type;
  };
  static constexpr std::array<Rule, 16> kRules{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  }};
  // The match is exact and case-sensitive: "css" is found, while "CSS" falls through to the
  // default below.
  for (const auto& rule : kRules)
    if (rule.ext == ext)
      return std::string(rule.type);
  return "text/html";
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  return utf8::lossy(*fs::percent_decode(text, fs::BadEscape::kept));
}

std::string content_type_for(std::span<const std::uint8_t> body, std::string_view path) {
  std::string type;
  // An .svg path skips the sniffing, so its type comes from the extension whatever the body holds.
  if (!ends_with(path, ".svg"))
    type = sniff(body);
  if (type.empty() || type == "text/plain")
    type = from_extension(path);
  return type;
}

std::expected<ServedAsset, AssetNotFound> serve_asset(const FrontendAssets& assets,
                                                      std::string_view request_path) {
  std::string_view raw = strip_query(request_path);
  // One trailing slash goes, so "/docs/" becomes "docs" below, and "/" becomes empty and then
  // "index.html".
  if (!raw.empty() && raw.back() == '/')
    raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  ServedAsset served;
  served.path = path;
  // Keys begin with a slash, so it is put back. "docs" tries "/docs", "/docs.html",
  // "/docs/index.html" and "/index.html".
  const std::string tries[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                               "/index.html"};
  for (std::size_t i = 0; i < std::size(tries); ++i) {
    // An entry that does not decompress counts as absent, and the next key is tried.
    auto body = assets.get(tries[i]);
    if (!body)
      continue;
    served.key = tries[i];
    served.body = std::move(*body);
    // A request for "index.html" itself is answered at i = 0 and so is not marked as a fallback.
    served.boot_page_fallback = i == std::size(tries) - 1 && tries[i] != tries[0];
    // Reads served.body, so it must follow the move above.
    served.content_type = content_type_for(served.body, served.path);
    return served;
  }
  return std::unexpected(AssetNotFound{path});
}

}  // namespace tarnwick::assets
