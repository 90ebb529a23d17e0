// The libcurl transfer behind HttpClient::send. Every curl handle, header list
// and URL handle is owned by a unique_ptr; the transfer runs on the calling
// thread with signals off, so pool threads may use it.
#include "tarnwick/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tarnwick::http {
namespace {

// Performs one HTTP request with libcurl and sorts the outcome into a response or an error with
// its stage. send parses the address, builds the header list, sets up the handle and starts the
// transfer, during which curl calls on_header and on_body; these share one Transfer through the
// user pointer. The head has to be collected first, because on_body shows it to the policy.
// Afterwards the curl code and the flags left by the callbacks decide the result.
struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using TextPtr = std::unique_ptr<char, TextDeleter>;

// Global set-up has to precede other curl calls; call_once also makes threads that arrive together
// wait until it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns a view into the caller's text, so on_header copies the result before curl reuses its
// buffer.
std::string_view trim(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// Header names ignore case. The casts matter because tolower is undefined for negative values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// What the callbacks collect during one transfer.
struct Transfer {
  HttpResponse response;
  // Not owned: it points at send's argument, which outlives the blocking transfer.
  const BodyPolicy* policy = nullptr;
  bool head_complete = false;  // the current reply's head has ended
  bool body_started = false;
  // Counted apart from response.body, which stays empty when a sink takes the bytes.
  std::size_t body_length = 0;  // bytes of the body received so far
};

// curl calls this for each header line, including the status line and the blank line that ends a
// head. Returning anything but the full length would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 200 OK": a new reply begins (after a redirect, say).
    transfer.response.headers.clear();
    transfer.head_complete = false;
    // In "HTTP/1.1 404 Not Found" the three characters after the first space are "404". The status
    // is needed this early because the policy may test it before the transfer ends.
    const auto space = line.find(' ');
    transfer.response.status = space == std::string_view::npos
                                   ? 0
                                   : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (trim(line).empty()) {
    transfer.head_complete = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.response.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // The policy is asked once, when the first bytes arrive; a reply without a body never asks it.
  if (!transfer.body_started) {
    transfer.body_started = true;
    if (transfer.policy->wanted && !transfer.policy->wanted(transfer.response)) {
      transfer.response.body_refused = true;
      // This return value ends the transfer with CURLE_WRITE_ERROR; the flag tells send that the
      // stop was deliberate.
      return CURL_WRITEFUNC_ERROR;
    }
  }
  // Tested before anything is stored: with a limit of 10 and 8 bytes received, a chunk of 4 is
  // dropped whole. A body of exactly the limit passes.
  if (transfer.policy->limit && transfer.body_length + length > *transfer.policy->limit) {
    transfer.response.body_over_limit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body_length += length;
  if (!transfer.policy->sink) {
    transfer.response.body.append(data, length);
    return length;
  }
  if (!transfer.policy->sink(std::string_view(data, length))) {
    transfer.response.body_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// Failures that happen before any reply can be read.
bool is_sending_failure(CURLcode code) {
  // These codes count as sending failures even when a head was read: after a redirect the first
  // reply's head is complete, yet the next host may be unreachable.
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
      return true;
    default:
      return false;
  }
}

std::string effective_url(CURL* handle, const std::string& fallback) {
  char* url = nullptr;
  // The pointer belongs to the handle, so the text is copied out while the handle lives.
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr)
    return url;
  return fallback;
}

}  // namespace

// Uses curl's own parser, so the scheme and host that send checks are those curl will use. No
// scheme is guessed: "example.com/x" gives nullopt. A missing host becomes an empty string.
std::optional<ParsedUrl> parse_url(const std::string& text) {
  init_curl_once();
  UrlPtr url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(url.get(), which, &raw, 0) != CURLUE_OK)
      return std::nullopt;
    // Takes ownership at once, so the text is freed even if the copy throws.
    TextPtr owned(raw);
    return std::string(owned.get());
  };
  auto normalised = part(CURLUPART_URL);
  auto scheme = part(CURLUPART_SCHEME);
  if (!normalised || !scheme)
    return std::nullopt;
  return ParsedUrl{*normalised, *scheme, part(CURLUPART_HOST).value_or("")};
}

std::string HttpError::text() const {
  std::string phrase;
  switch (stage) {
    case Stage::builder:
      phrase = "builder error";
      break;
    case Stage::send:
      phrase = "error sending request";
      break;
    case Stage::redirect:
      phrase = "error following redirect";
      break;
    case Stage::body:
      phrase = "request or response body error";
      break;
    case Stage::decode:
      phrase = "error decoding response body";
      break;
  }
  // The address is empty when it could not be parsed at all; then the phrase stands alone.
  return url.empty() ? phrase : phrase + " for url (" + url + ")";
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  // The first match wins when a header is repeated.
  for (const auto& header : headers)
    if (same_name(header.name, name))
      return header.value;
  return std::nullopt;
}

bool is_header_value(std::string_view value) {
  // A line break inside a value would start another header line. Tab is allowed, and bytes from
  // 128 up pass.
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                        const BodyPolicy& policy) const {
  init_curl_once();
  auto url = parse_url(request.url);
  if (!url)
    return std::unexpected(HttpError{Stage::builder, {}});
  // Failures before the transfer starts share the builder stage.
  const auto refuse = [&] { return std::unexpected(HttpError{Stage::builder, url->normalised}); };
  if (url->scheme != "http" && url->scheme != "https")
    return refuse();

  ListPtr list;
  bool has_accept = false;
  bool has_credentials = false;
  const auto add = [&](const Header& header) -> bool {
    if (!is_header_value(header.value))
      return false;
    has_accept = has_accept || same_name(header.name, "Accept");
    has_credentials = has_credentials || same_name(header.name, "Authorization");
    const std::string line = header.name + ": " + header.value;
    // Appending returns the head of the list, which is the same pointer once the list has an
    // entry. It must therefore be released before the reset, or the reset would free the list just
    // extended. On failure the old list is still owned.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
      return false;
    list.release();
    list.reset(grown);
    return true;
  };
  // Request headers are added after the defaults and do not replace them. Credentials are noticed
  // in either set.
  for (const auto& header : default_headers_)
    if (!add(header))
      return refuse();
  for (const auto& header : request.headers)
    if (!add(header))
      return refuse();
  // A token travels only encrypted, or to this machine itself.
  if (has_credentials && url->scheme == "http" && !is_loopback(url->host))
    return refuse();
  // curl would add "Accept: */*" and wait for "100 Continue"; neither is wanted.
  for (const char* removal : {has_accept ? nullptr : "Accept:", "Expect:"}) {
    if (removal == nullptr)
      continue;
    // A name with nothing after the colon tells curl to leave that header out.
    curl_slist* grown = curl_slist_append(list.get(), removal);
    if (grown == nullptr)
      return refuse();
    list.release();
    list.reset(grown);
  }

  EasyPtr handle(curl_easy_init());
  if (!handle)
    return refuse();
  CURL* h = handle.get();
  Transfer transfer;
  transfer.policy = &policy;
  curl_easy_setopt(h, CURLOPT_URL, url->normalised.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A reply of an encrypted host cannot send the token on in the clear.
  const bool encrypted_only =
      request.encrypted_redirects || (has_credentials && url->scheme == "https");
  // With a token sent over https, a redirect to an http address fails and is reported below as a
  // redirect error.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, encrypted_only ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tarnwick");
  // curl keeps only the pointer. The list is declared before the handle, so it is destroyed after
  // it.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits_.connect_timeout.count()));
  // There is no limit on the total time, so a long transfer may go on as long as data keeps
  // moving.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits_.low_speed_bytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.low_speed_time.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    // The size has to be set before the body, because curl copies that many bytes in the next
    // call; otherwise it would stop at the first zero byte. The copy also lets body go out of
    // scope before the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
  } else {
    // Any method other than POST goes out as GET, without a body.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  transfer.response.url = effective_url(h, url->normalised);
  // Stays 0 when no reply came, which the last error test relies on.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  if (code == CURLE_OK)
    return std::move(transfer.response);

  // The first address could cause these codes too; a completed head shows that a reply was
  // received and its redirect is at fault.
  const bool refused_redirect = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
  if (code == CURLE_TOO_MANY_REDIRECTS || (refused_redirect && transfer.head_complete))
    return std::unexpected(HttpError{Stage::redirect, transfer.response.url});
  // A deliberate stop is returned as a response, and the caller reads the flags to see why the
  // body is short.
  if (code == CURLE_WRITE_ERROR &&
      (transfer.response.body_refused || transfer.response.body_over_limit))
    return std::move(transfer.response);
  if (!transfer.head_complete || is_sending_failure(code) || transfer.response.status == 0)
    return std::unexpected(HttpError{Stage::send, transfer.response.url});
  // The head arrived but the body broke off, for example when a 200 reply stalls past the
  // low-speed time. The caller still gets status and headers, and must check body_error before
  // using the body.
  transfer.response.body_error = HttpError{Stage::body, transfer.response.url};
  return std::move(transfer.response);
}

}  // namespace tarnwick::http
