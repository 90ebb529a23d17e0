// The "asset" scheme: "asset://localhost/{percent-encoded absolute path}".
// Only files admitted to the scope are served (403 otherwise, 404 when an
// admitted file is gone); a "Range: bytes=a-b" request gets 206 with at most
// 4 MiB of the file.
//
// Nothing here reads a file on the main thread. The scope is checked there,
// then a thread of GIO's pool opens the file, sniffs its type and, for a
// range, reads that range; the main thread only finishes the request. A whole
// file is handed to WebKit as the file's own input stream behind a 1 MiB
// buffer: WebKit takes it 8 KiB at a time from the buffer, which is refilled
// by a read on GIO's pool, so a file of any size never stalls the window and
// is never held in memory.
#include "asset_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <charconv>
#include <optional>

#include "tarnwick/platform/glib/owned.h"

namespace tarnwick::platform::gtk {
namespace {

constexpr std::uint64_t kMaxRangeChunk = 4 * 1024 * 1024;
constexpr std::size_t kSniffLength = 4096;
constexpr gsize kStreamBuffer = 1024 * 1024;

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
std::optional<ByteRange> parse_range(const std::optional<std::string>& header, std::uint64_t size) {
  if (!header || size == 0)
    return std::nullopt;
  std::string_view text(*header);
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

std::string content_type_of(const std::filesystem::path& path, const std::string& head) {
  gboolean uncertain = FALSE;
  glib::Text type(g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                       head.size(), &uncertain));
  glib::Text mime(g_content_type_get_mime_type(type.get()));
  return mime != nullptr ? mime.get() : "application/octet-stream";
}

// What the pool thread found, for the main thread to answer with.
struct Answer {
  int status = 404;
  std::string content_type = "text/plain";
  glib::Object<GInputStream> body;  // null: an empty body
  std::uint64_t length = 0;
  std::optional<std::string> content_range;
};

// One request on its way through the pool.
struct Job {
  std::filesystem::path path;
  std::optional<std::string> range;  // the request's "Range" header
  Answer answer;
};

glib::Object<GInputStream> memory_stream(std::string bytes) {
  auto* owned = new std::string(std::move(bytes));
  glib::Bytes data(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { delete static_cast<std::string*>(held); },
      owned));
  return glib::adopt(g_memory_input_stream_new_from_bytes(data.get()));
}

// Reads up to `count` bytes from the stream's position; fewer at its end.
std::optional<std::string> read_up_to(GInputStream* stream, std::uint64_t count) {
  std::string bytes(count, '\0');
  gsize read = 0;
  glib::Error error;
  if (!g_input_stream_read_all(stream, bytes.data(), bytes.size(), &read, nullptr, error.out()))
    return std::nullopt;
  bytes.resize(read);
  return bytes;
}

// On a pool thread: opens the file and prepares the answer (404 when it is
// gone or cannot be read).
Answer prepare(const Job& job) {
  auto file = glib::adopt(g_file_new_for_path(job.path.c_str()));
  glib::Error error;
  auto stream = glib::adopt(g_file_read(file.get(), nullptr, error.out()));
  if (stream == nullptr)
    return {};
  auto info = glib::adopt(g_file_input_stream_query_info(
      stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE, nullptr,
      error.out()));
  if (info == nullptr || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR)
    return {};
  auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
  auto* input = G_INPUT_STREAM(stream.get());

  auto head = read_up_to(input, std::min<std::uint64_t>(size, kSniffLength));
  if (!head)
    return {};
  Answer answer;
  answer.content_type = content_type_of(job.path, *head);

  if (auto range = parse_range(job.range, size)) {
    if (!g_seekable_seek(G_SEEKABLE(stream.get()), static_cast<goffset>(range->first), G_SEEK_SET,
                         nullptr, error.out()))
      return {};
    auto bytes = read_up_to(input, range->last - range->first + 1);
    if (!bytes || bytes->empty())
      return {};
    answer.status = 206;
    answer.length = bytes->size();
    answer.content_range = "bytes " + std::to_string(range->first) + "-" +
                           std::to_string(range->first + bytes->size() - 1) + "/" +
                           std::to_string(size);
    answer.body = memory_stream(std::move(*bytes));
    return answer;
  }
  if (!g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_SET, nullptr, error.out()))
    return {};
  answer.status = 200;
  answer.length = size;
  // WebKit asks for small pieces; the buffer makes one pool read of many.
  answer.body = glib::adopt(g_buffered_input_stream_new_sized(input, kStreamBuffer));
  return answer;
}

// On the main thread.
void finish(WebKitURISchemeRequest* request, Answer answer) {
  if (answer.body == nullptr)
    answer.body = memory_stream({});
  auto response = glib::adopt(
      webkit_uri_scheme_response_new(answer.body.get(), static_cast<gint64>(answer.length)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  // As a file served over HTTP: a page reads both from its response.
  soup_message_headers_set_content_type(headers, answer.content_type.c_str(), nullptr);
  soup_message_headers_set_content_length(headers, static_cast<goffset>(answer.length));
  if (answer.status == 200 || answer.status == 206)
    soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  if (answer.content_range)
    soup_message_headers_replace(headers, "Content-Range", answer.content_range->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void prepare_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<Job*>(data);
  job->answer = prepare(*job);
  g_task_return_boolean(task, TRUE);
}

void on_prepared(GObject* source, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  finish(WEBKIT_URI_SCHEME_REQUEST(source), std::move(job->answer));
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
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  glib::Text decoded(raw_path != nullptr ? g_uri_unescape_string(raw_path, nullptr) : nullptr);
  std::filesystem::path path = decoded != nullptr ? decoded.get() : "";
  if (!path.is_absolute() || !scope.is_allowed(path)) {
    finish(request, Answer{.status = 403});
    return;
  }
  auto* job = new Job{std::move(path), std::nullopt, {}};
  SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (const char* range = request_headers != nullptr
                              ? soup_message_headers_get_one(request_headers, "Range")
                              : nullptr)
    job->range = range;
  // The task holds the request until it is finished on this thread.
  auto task = glib::adopt(g_task_new(request, nullptr, on_prepared, nullptr));
  g_task_set_task_data(task.get(), job, [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task.get(), prepare_in_thread);
}

}  // namespace tarnwick::platform::gtk
