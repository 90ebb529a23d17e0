// Which application opens Markdown files, and the claim to be that
// application ("markdown_default_app", "claim_markdown_default").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::associations {

// The one content type claimed.
inline constexpr std::string_view kMarkdownContentType = "text/markdown";
// The application's desktop entry, installed with the application.
inline constexpr std::string_view kDesktopId = "com.tarnwick.app.desktop";

struct MarkdownHandler {
  static constexpr std::string_view json_name = "MarkdownHandler";
  std::optional<std::string> bundle_id;
  std::optional<std::string> app_name;
  bool is_this_app = false;
  // {"bundleId", "appName", "isThisApp"} in that order.
  json::Json to_json() const;
};

// The current default: the handler's identifier is its desktop entry's id
// without ".desktop", so this application is "com.tarnwick.app" as in its
// configuration record.
MarkdownHandler markdown_default_app();

std::expected<void, fs::FsError> claim_markdown_default();

void register_association_commands(command::CommandTable& table);

}  // namespace tarnwick::associations
