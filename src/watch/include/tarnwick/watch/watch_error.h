// WatchError: the error of the folder-tree watcher, one text meant for people.
#pragma once

#include <string>

namespace tarnwick::watch {

struct WatchError {
  enum class Kind { limit, failed };
  Kind kind = Kind::failed;
  std::string message;

  static WatchError limit(std::string message) { return {Kind::limit, std::move(message)}; }
  static WatchError failed(std::string message) { return {Kind::failed, std::move(message)}; }
  friend bool operator==(const WatchError&, const WatchError&) = default;
};

}  // namespace tarnwick::watch
