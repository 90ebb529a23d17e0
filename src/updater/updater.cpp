// Checking, downloading and installing updates.
#include "tarnwick/updater/updater.h"

#include <algorithm>
#include <system_error>

#include "detail/address.h"
#include "detail/replace.h"
#include "tarnwick/http/client.h"

namespace tarnwick::updater {
namespace {

// Older offers are forgotten beyond this many, so repeated checks never
// pile up downloaded files in memory.
constexpr std::size_t kMaxPending = 4;
// 64 MiB, or 67,108,864 bytes: the most that an announced length can make the download reserve
// before any data has arrived.
constexpr std::size_t kReserveAtMost = 64u << 20;

UpdaterError error(UpdaterError::Kind kind, std::string text) {
  return {kind, std::move(text)};
}

// Each request gets its own client. A transfer counts as stalled when it stays below one byte per
// second for the stall time; no limit on the total time is set here.
http::HttpClient client(const UpdaterOptions& options) {
  http::Limits limits;
  limits.connect_timeout = options.connect_timeout;
  limits.low_speed_bytes = 1;
  limits.low_speed_time = options.stall_time;
  return http::HttpClient({}, limits);
}

// A reply whose status is not a success.
std::string refusal(const http::HttpResponse& response) {
  return "the server answered with the status " + std::to_string(response.status);
}

// Gives nullopt, meaning an unknown length, for a missing, empty or non-numeric header. The cap of
// 19 digits keeps the sum from overflowing: 9,999,999,999,999,999,999 is still below the 64-bit
// maximum of 18,446,744,073,709,551,615.
std::optional<std::uint64_t> content_length(const http::HttpResponse& head) {
  const auto value = head.header("Content-Length");
  if (!value || value->empty() || value->size() > 19)
    return std::nullopt;
  std::uint64_t out = 0;
  for (char c : *value) {
    if (c < '0' || c > '9')
      return std::nullopt;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return out;
}

// An unknown length is sent as null, so a listener must be able to show progress without a total.
json::Json started_event(std::optional<std::uint64_t> length) {
  json::Json data = json::Json::object();
  data["contentLength"] = length ? json::Json(*length) : json::Json(nullptr);
  return {{"event", "Started"}, {"data", data}};
}

// Carries the size of this piece, not a running total; the listener adds them up.
json::Json progress_event(std::uint64_t chunk) {
  return {{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}};
}

}  // namespace

namespace detail {

// Plain http passes only for a loopback host. The error text starts with the quoted address
// because check() puts it after "offers the update at".
std::expected<void, std::string> allowed_address(const std::string& address) {
  const auto url = http::parse_url(address);
  if (!url)
    return std::unexpected("\"" + address + "\" is not an address");
  if (url->scheme == "https" || (url->scheme == "http" && http::is_loopback(url->host)))
    return {};
  return std::unexpected("\"" + address + "\" is not an https address");
}

}  // namespace detail

json::Json UpdateOffer::to_json() const {
  json::Json out = json::Json::object();
  out["version"] = version;
  out["currentVersion"] = current_version;
  out["date"] = date ? json::Json(*date) : json::Json(nullptr);
  out["body"] = body ? json::Json(*body) : json::Json(nullptr);
  out["rid"] = rid;
  return out;
}

std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code failure;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure)
    return std::unexpected("the running executable cannot be found: " + failure.message());
  // Once replaced, the link names the old, unlinked file with this mark.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.string();
  // The mark is removed only when no file of that full name exists, so an executable really named
  // "app (deleted)" keeps its name, while a replaced "/opt/app" is found again under its own path.
  if (text.ends_with(kDeleted) && !std::filesystem::exists(path, failure))
    text.resize(text.size() - kDeleted.size());
  return std::filesystem::path(text);
}

UpdaterPlugin::UpdaterPlugin(std::string endpoint, std::optional<PublicKey> key,
                             config::SemanticVersion current, std::string current_text,
                             UpdaterOptions options)
    : endpoint_(std::move(endpoint)),
      key_(key),
      current_(std::move(current)),
      current_text_(std::move(current_text)),
      options_(std::move(options)) {}

// The public operations call this first. install_from dereferences the key without a test of its
// own and relies on it.
std::expected<void, UpdaterError> UpdaterPlugin::ready() const {
  if (!key_)
    return std::unexpected(error(UpdaterError::Kind::no_key,
                                 "No update key is configured in this build, so updates cannot "
                                 "be checked or installed."));
  return {};
}

std::expected<std::optional<UpdateOffer>, UpdaterError> UpdaterPlugin::check() {
  if (auto usable = ready(); !usable)
    return std::unexpected(usable.error());
  const auto fail = [](std::string text) {
    return std::unexpected(
        error(UpdaterError::Kind::manifest, "The release manifest cannot be fetched: " + text));
  };
  http::HttpRequest request;
  request.url = endpoint_;
  request.headers = {{"Accept", "application/json"}};
  // Redirects lead to https addresses only, whatever the endpoint.
  request.encrypted_redirects = true;
  // The limit keeps an endless or huge reply from filling memory; exceeding it is reported through
  // body_over_limit further down.
  http::BodyPolicy policy;
  policy.limit = options_.max_manifest_bytes;
  auto response = client(options_).send(request, policy);
  if (!response)
    return fail(response.error().text());
  if (!response->success())
    return fail(refusal(*response));
  if (response->body_over_limit)
    return fail("it is larger than " + std::to_string(options_.max_manifest_bytes) + " bytes");
  if (response->body_error)
    return fail(response->body_error->text());

  auto release = parse_manifest(response->body);
  if (!release)
    return std::unexpected(release.error());
  // The address is checked before the versions are compared, so a manifest with a refused address
  // is an error even when it offers nothing newer.
  if (auto allowed = detail::allowed_address(release->url); !allowed)
    return std::unexpected(error(UpdaterError::Kind::manifest,
                                 "The release manifest offers the update at " + allowed.error()));
  // An equal or older version is a success with an empty optional, not an error.
  if (release->version <= current_)
    return std::optional<UpdateOffer>{};

  // The offer copies what it needs before the release is moved away below. Its rid stays 0 until
  // the lock is held.
  UpdateOffer offer{release->version_text, current_text_, release->pub_date, release->notes, 0};
  auto update = std::make_shared<Pending>();
  update->release = std::move(*release);
  // The lock covers both taking the number and storing the entry, so two checks at once cannot get
  // the same rid. The network work above runs without it.
  std::lock_guard lock(mutex_);
  offer.rid = next_rid_++;
  pending_.emplace(offer.rid, std::move(update));
  // Dropping an entry does not disturb a download or install under way, since that call holds its
  // own shared pointer.
  while (pending_.size() > kMaxPending)
    pending_.erase(pending_.begin());
  return std::optional<UpdateOffer>{std::move(offer)};
}

// Returns shared ownership and releases the table's lock on return, so a long download does not
// block other calls. Callers then lock the entry's own mutex.
std::expected<std::shared_ptr<UpdaterPlugin::Pending>, UpdaterError> UpdaterPlugin::pending(
    std::uint64_t rid) const {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(rid);
  if (it == pending_.end())
    return std::unexpected(
        error(UpdaterError::Kind::resource,
              "There is no update " + std::to_string(rid) + "; check for updates again."));
  return it->second;
}

// Called while an entry's mutex is held, so the order is entry first, table second. Locking an
// entry while holding the table's lock could deadlock. A rid that is already gone is ignored.
void UpdaterPlugin::forget(std::uint64_t rid) {
  std::lock_guard lock(mutex_);
  pending_.erase(rid);
}

// The caller must hold the entry's mutex. The bytes are gathered in a local vector and stored only
// after a complete transfer, so a failed attempt leaves earlier bytes as they were.
std::expected<void, UpdaterError> UpdaterPlugin::download_into(Pending& update,
                                                               const ProgressSink& progress) {
  const auto fail = [](std::string text) {
    return std::unexpected(
        error(UpdaterError::Kind::download, "The update cannot be downloaded: " + text));
  };
  const std::size_t limit = options_.max_download_bytes;
  std::vector<std::uint8_t> bytes;
  bool started = false;
  bool too_large = false;

  http::HttpRequest request;
  request.url = update.release.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.encrypted_redirects = true;
  http::BodyPolicy policy;
  policy.limit = limit;
  policy.wanted = [&](const http::HttpResponse& head) {
    // The body of an error reply is not wanted as an update; the status is reported after the
    // transfer.
    if (!head.success())
      return false;
    const auto length = content_length(head);
    if (length && *length > limit) {
      // Returning false does not say why, so the flag carries the reason to the size check after
      // the transfer. With a limit of 100, an announced 101 stops here and 100 goes on.
      too_large = true;
      return false;
    }
    // An announced length is only a hint: room grows with the bytes received.
    if (length)
      bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(*length), kReserveAtMost));
    started = true;
    if (progress)
      progress(started_event(length));
    return true;
  };
  // The limit in the policy also holds for replies that announce no length or a wrong one.
  policy.sink = [&](std::string_view piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    if (progress)
      progress(progress_event(piece.size()));
    return true;
  };
  auto response = client(options_).send(request, policy);
  if (!response)
    return fail(response.error().text());
  // The status is tested before the size and body errors, so a refused request is reported as such
  // and not as a broken transfer.
  if (!response->success())
    return fail(refusal(*response));
  if (too_large || response->body_over_limit)
    return fail("it is larger than " + std::to_string(limit) + " bytes");
  if (response->body_error)
    return fail("the transfer broke off (" + response->body_error->text() + ")");
  // If the head callback never got as far as sending "Started", it is sent now, so a listener sees
  // it before "Finished".
  if (!started && progress)
    progress(started_event(content_length(*response)));
  if (progress)
    progress(json::Json{{"event", "Finished"}});
  update.bytes = std::move(bytes);
  return {};
}

// The caller must hold the entry's mutex and have passed ready(). The signature comes from the
// manifest, the key from this build, and the bytes from the last complete download.
std::expected<void, UpdaterError> UpdaterPlugin::install_from(Pending& update) {
  if (!update.bytes)
    return std::unexpected(
        error(UpdaterError::Kind::resource, "The update has not been downloaded yet."));
  // Nothing is written before the bytes are known to be the signed release.
  auto signature = decode_signature(update.release.signature);
  if (!signature)
    return std::unexpected(signature.error());
  if (auto verified = verify(*key_, *signature, *update.bytes); !verified)
    return std::unexpected(verified.error());

  std::filesystem::path target = options_.target;
  // Without a configured target, the update replaces the program that is running.
  if (target.empty()) {
    auto running = running_executable();
    if (!running)
      return std::unexpected(
          error(UpdaterError::Kind::install, "The update cannot be installed: " + running.error()));
    target = std::move(*running);
  }
  if (auto replaced = detail::replace_executable(target, *update.bytes); !replaced)
    return std::unexpected(
        error(UpdaterError::Kind::install, "The update cannot be installed: " + replaced.error()));
  return {};
}

std::expected<void, UpdaterError> UpdaterPlugin::download(std::uint64_t rid,
                                                          const ProgressSink& progress) {
  if (auto usable = ready(); !usable)
    return std::unexpected(usable.error());
  auto update = pending(rid);
  if (!update)
    return std::unexpected(update.error());
  // The entry's mutex makes a second download or install of the same update wait. The entry stays
  // in the table afterwards, so that install() can find the bytes.
  std::lock_guard lock((*update)->mutex);
  return download_into(**update, progress);
}

std::expected<void, UpdaterError> UpdaterPlugin::install(std::uint64_t rid) {
  if (auto usable = ready(); !usable)
    return std::unexpected(usable.error());
  auto update = pending(rid);
  if (!update)
    return std::unexpected(update.error());
  std::lock_guard lock((*update)->mutex);
  // A failure leaves the entry and its bytes in place, so install() can be called again with the
  // same rid without a new download.
  if (auto installed = install_from(**update); !installed)
    return installed;
  forget(rid);
  return {};
}

std::expected<void, UpdaterError> UpdaterPlugin::download_and_install(
    std::uint64_t rid, const ProgressSink& progress) {
  if (auto usable = ready(); !usable)
    return std::unexpected(usable.error());
  auto update = pending(rid);
  if (!update)
    return std::unexpected(update.error());
  // One lock spans both steps, so no other call can exchange the bytes between download and
  // installation.
  std::lock_guard lock((*update)->mutex);
  if (auto downloaded = download_into(**update, progress); !downloaded)
    return downloaded;
  if (auto installed = install_from(**update); !installed)
    return installed;
  forget(rid);
  return {};
}

}  // namespace tarnwick::updater
