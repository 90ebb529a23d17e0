// The asset scope: the local files the web view may load through the shell's
// "asset" protocol, under "asset://localhost/" followed by the file's
// percent-encoded absolute path. The scope only grows.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::platform {

inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";

class AssetScope {
 public:
  virtual ~AssetScope() = default;

  // Allows exactly this one file (not its folder) for the rest of the process.
  virtual std::expected<void, std::string> allow_file(const std::filesystem::path& path) = 0;
  // Whether the protocol may serve `path`.
  virtual bool is_allowed(const std::filesystem::path& path) const = 0;
};

}  // namespace tarnwick::platform
