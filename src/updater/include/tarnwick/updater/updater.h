// The updater plugin: checks the configured release manifest for a newer
// version, downloads the offered file with progress, checks its signature
// against the configured key and only then puts it in place of the running
// executable. Platform-free; the window shell runs its commands on a blocking
// thread and carries the progress events to the calling page.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"
#include "tarnwick/updater/error.h"
#include "tarnwick/updater/manifest.h"
#include "tarnwick/updater/signature.h"

namespace tarnwick::updater {

struct UpdaterOptions {
  // The file an install replaces; empty means the running executable.
  std::filesystem::path target;
  std::size_t max_manifest_bytes = 4u << 20;
  std::size_t max_download_bytes = 512u << 20;
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer that moves no byte for this long is abandoned.
  std::chrono::seconds stall_time{30};
};

// One event of a download, as the page receives it:
// {"event": "Started", "data": {"contentLength": n | null}},
// {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using ProgressSink = std::function<void(const json::Json& event)>;

// What a check offers: {"version", "currentVersion", "date", "body", "rid"}.
struct UpdateOffer {
  static constexpr std::string_view json_name = "UpdateOffer";

  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::uint64_t rid = 0;

  json::Json to_json() const;
};

// The running executable's path ("/proc/self/exe" followed), also after it
// has been replaced while running.
std::expected<std::filesystem::path, std::string> running_executable();

class UpdaterPlugin {
 public:
  static constexpr std::string_view state_name = "UpdaterPlugin";

  // From the plugin's settings {"endpoints": [address], "pubkey": Base64 text}.
  // An empty "pubkey" gives a plugin whose every command answers that no
  // update key is configured; a malformed one, or an endpoint that is not
  // https (plain http only to this machine), is an error.
  static std::expected<std::shared_ptr<UpdaterPlugin>, UpdaterError> from_settings(
      const json::Json& settings, std::string_view current_version, UpdaterOptions options = {});

  // The plugin's commands by name ("check", "download", "install",
  // "download_and_install") with their arguments ({"rid": n} for the last
  // three); the JSON result, or the error.
  std::expected<json::Json, UpdaterError> run_command(std::string_view command,
                                                      const json::Json& args,
                                                      const ProgressSink& progress);
  // False for a name that is none of the four.
  static bool is_command(std::string_view command);

  // null when the manifest's version is not newer than the running one.
  std::expected<std::optional<UpdateOffer>, UpdaterError> check();
  std::expected<void, UpdaterError> download(std::uint64_t rid, const ProgressSink& progress);
  std::expected<void, UpdaterError> install(std::uint64_t rid);
  std::expected<void, UpdaterError> download_and_install(std::uint64_t rid,
                                                         const ProgressSink& progress);
  // Drops the offer `rid` (its page let go of it); a download or install of
  // it already running finishes.
  void forget(std::uint64_t rid);

 private:
  struct Pending {
    std::mutex mutex;  // one download or install at a time
    Release release;
    std::optional<std::vector<std::uint8_t>> bytes;
  };

  UpdaterPlugin(std::string endpoint, std::optional<PublicKey> key, config::SemanticVersion current,
                std::string current_text, UpdaterOptions options);
  std::expected<void, UpdaterError> ready() const;
  std::expected<std::shared_ptr<Pending>, UpdaterError> pending(std::uint64_t rid) const;
  std::expected<void, UpdaterError> download_into(Pending& update, const ProgressSink& progress);
  std::expected<void, UpdaterError> install_from(Pending& update);

  std::string endpoint_;
  std::optional<PublicKey> key_;
  config::SemanticVersion current_;
  std::string current_text_;
  UpdaterOptions options_;

  mutable std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace tarnwick::updater
