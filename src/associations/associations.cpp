// The default Markdown application on the desktop's MIME-apps lists.
#include "tarnwick/associations/associations.h"

#include <chrono>

#include "tarnwick/associations/user_entry.h"
#include "tarnwick/command/table.h"
#include "tarnwick/config/app_configuration.h"
#include "tarnwick/platform/default_apps.h"

namespace tarnwick::associations {
namespace {

std::string without_desktop_suffix(std::string id) {
  constexpr std::string_view suffix = ".desktop";
  if (id.ends_with(suffix))
    id.erase(id.size() - suffix.size());
  return id;
}

// How long a new user entry may take to reach the desktop's lists.
constexpr auto kEntryListed = std::chrono::seconds(10);

json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

}  // namespace

json::Json MarkdownHandler::to_json() const {
  json::Json object = json::Json::object();
  object["bundleId"] = optional_text(bundle_id);
  object["appName"] = optional_text(app_name);
  object["isThisApp"] = is_this_app;
  return object;
}

MarkdownHandler markdown_default_app() {
  auto current = platform::default_app_for(kMarkdownContentType);
  if (!current)
    return {};
  MarkdownHandler handler;
  handler.bundle_id = without_desktop_suffix(current->desktop_id);
  handler.app_name = current->name;
  handler.is_this_app = *handler.bundle_id == config::app_configuration().identifier;
  return handler;
}

std::expected<void, fs::FsError> claim_markdown_default() {
  if (!platform::has_desktop_entry(kDesktopId)) {
    // Run from a build folder, with no entry installed: the user gets one of
    // their own that starts this very program, and that one is claimed.
    if (auto written = write_user_desktop_entry(); !written)
      return std::unexpected(written.error());
    platform::await_desktop_entry(kDesktopId, kEntryListed);
  }
  auto claimed = platform::set_default_app_for(kDesktopId, kMarkdownContentType);
  if (!claimed)
    return std::unexpected(fs::FsError::io(claimed.error()));
  return {};
}

void register_association_commands(command::CommandTable& table) {
  table.add_async("claim_markdown_default", claim_markdown_default);
  table.add_sync(
      "markdown_default_app", [](platform::App&) { return markdown_default_app(); },
      command::AppHandle{});
}

}  // namespace tarnwick::associations
