// The client of the code-hosting service GitHub: the device-flow sign-in, the
// signed-in account, repositories, and commit avatars. Every function builds
// its own client, sends its one or two requests and keeps nothing; failures
// are message texts for people.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::github {

// The start of a sign-in.
struct DeviceCode {
  static constexpr std::string_view json_name = "DeviceCode";
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::uint64_t interval = 1;  // seconds between polls, at least 1
  std::uint64_t expires_in = 0;
  // {"deviceCode", "userCode", "verificationUri", "interval", "expiresIn"}
  json::Json to_json() const;
};

// One poll of a sign-in.
struct DevicePoll {
  static constexpr std::string_view json_name = "DevicePoll";
  enum class Status { ok, pending, failed };
  Status status = Status::pending;
  std::string access_token;  // ok
  std::string error;         // failed
  std::string description;   // failed
  // {"status": "ok", "accessToken"} | {"status": "pending"} |
  // {"status": "failed", "error", "description"}
  json::Json to_json() const;
};

struct GitHubUser {
  static constexpr std::string_view json_name = "GitHubUser";
  std::string login;
  std::optional<std::string> name;
  json::Json to_json() const;  // {"login", "name" (or null)}
};

struct GitHubRepository {
  static constexpr std::string_view json_name = "GitHubRepository";
  std::string full_name;
  std::string html_url;
  std::string clone_url;
  std::string ssh_url;
  std::string default_branch;
  bool is_private = false;
  // {"fullName", "htmlUrl", "cloneUrl", "sshUrl", "defaultBranch", "private"}
  json::Json to_json() const;
};

std::expected<DeviceCode, std::string> github_device_code(const std::string& client_id,
                                                          const std::string& scopes);
std::expected<DevicePoll, std::string> github_device_token(const std::string& client_id,
                                                           const std::string& device_code);
std::expected<GitHubUser, std::string> github_user(const std::string& token);
std::expected<GitHubRepository, std::string> github_create_repository(const std::string& token,
                                                                      const std::string& name,
                                                                      bool is_private);
std::expected<bool, std::string> github_repository_exists(const std::string& token,
                                                          const std::string& owner,
                                                          const std::string& name);
// A "data:" URL of the author's avatar, or nothing when there is no picture.
// Without a token, the one the secret store holds in its cache for the
// service's account is used; the credential store itself is never read.
std::expected<std::optional<std::string>, std::string> github_commit_avatar(
    const std::optional<std::string>& token, const std::string& owner, const std::string& repo,
    const std::string& sha);

// Opens a web address in the default browser without waiting for it; the
// opener's own text when it cannot start.
std::expected<void, std::string> open_url(platform::App& app, const std::string& url);

// The avatar size limit, in bytes.
inline constexpr std::size_t kAvatarLimit = 1'000'000;
// The size limit of the service's JSON replies, in bytes; a longer reply is
// refused, not read on.
inline constexpr std::size_t kJsonReplyLimit = 4 * 1024 * 1024;

}  // namespace tarnwick::github
