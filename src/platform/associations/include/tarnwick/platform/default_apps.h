// Default applications for content types, through GIO (the freedesktop
// MIME-apps lists and desktop entries).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

struct DefaultApp {
  std::string desktop_id;           // "com.tarnwick.app.desktop"
  std::optional<std::string> name;  // its display name, when it has one
};

// The current default handler of `content_type` ("text/markdown"), or nullopt.
std::optional<DefaultApp> default_app_for(std::string_view content_type);

// Whether the desktop knows the entry `desktop_id`.
bool has_desktop_entry(std::string_view desktop_id);

// Waits until the desktop lists the entry `desktop_id`, written just now, or
// `limit` has passed; whether it is listed. (The lists follow the folders'
// changes on a thread of their own.)
bool await_desktop_entry(std::string_view desktop_id, std::chrono::milliseconds limit);

// The user's own folder of desktop entries, "{user data folder}/applications".
std::filesystem::path user_applications_folder();

// Makes the desktop entry `desktop_id` the default for `content_type`.
// Fails with GIO's message, or "no desktop entry {id}" when it is not installed.
std::expected<void, std::string> set_default_app_for(std::string_view desktop_id,
                                                     std::string_view content_type);

}  // namespace tarnwick::platform
