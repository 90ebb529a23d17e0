// The desktop services on GIO: the freedesktop Trash, the default
// application of a URI or file, and the file manager's "show items" request
// (org.freedesktop.FileManager1 on the session bus), falling back to opening
// the item's folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "tarnwick/platform/desktop.h"

namespace tarnwick::platform::gio {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);
std::expected<void, std::string> open_uri(const std::string& uri);
std::expected<void, std::string> open_path(const std::filesystem::path& path);
std::expected<void, std::string> reveal(const std::filesystem::path& path);

class GioDesktop final : public Desktop {
 public:
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    return gio::open_uri(uri);
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    return gio::open_path(path);
  }
  std::expected<void, std::string> reveal(const std::filesystem::path& path) override {
    return gio::reveal(path);
  }
  std::expected<void, std::string> trash(const std::filesystem::path& path) override {
    return move_to_trash(path);
  }
};

}  // namespace tarnwick::platform::gio
