// The application handle: what commands may ask of the running application
// (its folders, its windows, events to the pages). The window shell implements
// it; the headless test shell implements it for tests and tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::platform {

class App {
 public:
  virtual ~App() = default;

  // The application's data, cache and log folders; empty when they cannot be
  // determined. Nothing is created here.
  virtual std::optional<std::filesystem::path> data_dir() const = 0;
  virtual std::optional<std::filesystem::path> cache_dir() const = 0;
  virtual std::optional<std::filesystem::path> log_dir() const = 0;

  // Labels of the open windows.
  virtual std::vector<std::string> window_labels() const = 0;

  // Sends an event to the pages of all windows, or of one window by label.
  // Callable from any thread. False when it could not be sent.
  virtual bool emit(std::string_view event, const json::Json& payload) = 0;
  virtual bool emit_to(std::string_view label, std::string_view event,
                       const json::Json& payload) = 0;
};

}  // namespace tarnwick::platform
