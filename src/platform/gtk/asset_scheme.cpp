// The "asset" scheme: "asset://localhost/{percent-encoded absolute path}".
// Only files admitted to the scope are served (403 otherwise, 404 when a
// admitted file is gone); a "Range: bytes=a-b" request gets 206 with at most
// 4 MiB of the file.
#include "asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <charconv>
#include <fstream>
#include <optional>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gtk {
namespace {

constexpr std::uint64_t kMaxRangeChunk = 4 * 1024 * 1024;

std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error)
    return std::nullopt;
  return resolved;
}

struct ByteRange {
  std::uint64_t first, last;  // inclusive
};

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a file of `size` bytes;
// nullopt for anything else (the whole file is sent).
std::optional<ByteRange> parse_range(const char* header, std::uint64_t size) {
  if (header == nullptr || size == 0)
    return std::nullopt;
  std::string_view text(header);
  if (!text.starts_with("bytes="))
    return std::nullopt;
  text.remove_prefix(6);
  auto dash = text.find('-');
  if (dash == std::string_view::npos || text.find(',') != std::string_view::npos)
    return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    if (digits.empty())
      return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
      return std::nullopt;
    return value;
  };
  auto first = number(text.substr(0, dash));
  auto last = number(text.substr(dash + 1));
  ByteRange range;
  if (!first) {
    if (!last || *last == 0)
      return std::nullopt;
    range = {size - std::min(*last, size), size - 1};
  } else {
    if (*first >= size)
      return std::nullopt;
    range = {*first, last ? std::min(*last, size - 1) : size - 1};
    if (range.last < range.first)
      return std::nullopt;
  }
  range.last = std::min(range.last, range.first + kMaxRangeChunk - 1);
  return range;
}

void finish(WebKitURISchemeRequest* request, int status, std::string body,
            const std::string& content_type, SoupMessageHeaders* headers) {
  auto* owned = new std::string(std::move(body));
  glib::Bytes bytes(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned));
  auto stream = glib::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = glib::adopt(webkit_uri_scheme_response_new(
      stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string content_type_of(const std::filesystem::path& path, const std::string& head) {
  gboolean uncertain = FALSE;
  glib::Text type(g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                       head.size(), &uncertain));
  glib::Text mime(g_content_type_get_mime_type(type.get()));
  return mime != nullptr ? mime.get() : "application/octet-stream";
}

}  // namespace

std::expected<void, std::string> GtkAssetScope::allow_file(const std::filesystem::path& path) {
  if (!path.is_absolute())
    return std::unexpected("not an absolute path: " + path.string());
  auto resolved = resolved_path(path);
  std::lock_guard lock(mutex_);
  files_.insert(resolved ? *resolved : path.lexically_normal());
  return {};
}

bool GtkAssetScope::is_allowed(const std::filesystem::path& path) const {
  auto resolved = resolved_path(path);
  std::lock_guard lock(mutex_);
  return files_.contains(resolved ? *resolved : path.lexically_normal());
}

void serve_asset_file(const AssetScope& scope, WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  glib::Text decoded(raw_path != nullptr ? g_uri_unescape_string(raw_path, nullptr) : nullptr);
  std::filesystem::path path = decoded != nullptr ? decoded.get() : "";
  if (!path.is_absolute() || !scope.is_allowed(path)) {
    finish(request, 403, {}, "text/plain", headers);
    return;
  }
  std::ifstream file(path, std::ios::binary);
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  if (!file || error) {
    finish(request, 404, {}, "text/plain", headers);
    return;
  }
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  auto range = parse_range(
      request_headers != nullptr ? soup_message_headers_get_one(request_headers, "Range") : nullptr,
      size);
  std::uint64_t first = range ? range->first : 0;
  std::uint64_t count = range ? range->last - range->first + 1 : size;
  std::string body(count, '\0');
  file.seekg(static_cast<std::streamoff>(first));
  file.read(body.data(), static_cast<std::streamsize>(count));
  body.resize(static_cast<std::size_t>(file.gcount()));
  std::string type = content_type_of(path, body.substr(0, 4096));
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  if (range) {
    std::string content_range = "bytes " + std::to_string(first) + "-" +
                                std::to_string(first + body.size() - 1) + "/" +
                                std::to_string(size);
    soup_message_headers_replace(headers, "Content-Range", content_range.c_str());
    finish(request, 206, std::move(body), type, headers);
    return;
  }
  finish(request, 200, std::move(body), type, headers);
}

}  // namespace tarnwick::platform::gtk
