// The desktop around the application: opening a URL or a file with its
// default application, showing an item in the file manager, and moving an item
// to the user's Trash. Failures carry the facility's own message.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tarnwick::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Opens `uri` ("https://…", "file:///…") with the default application for
  // it, without waiting for that application.
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  // Opens a local file with its default application, without waiting.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  // Shows `path` selected in a file-manager window (or its folder opened when
  // the file manager cannot select items).
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) = 0;
  // Moves a file or folder (with its contents) to the user's Trash.
  virtual std::expected<void, std::string> trash(const std::filesystem::path& path) = 0;
};

}  // namespace tarnwick::platform
