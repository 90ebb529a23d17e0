// Which of the window shell's plugin commands ("plugin:{plugin}|{command}") a
// page may call: the table of granted commands, resolved when the application
// is built from its one capability (windows "main" and "vault-*", local pages
// only), and the opener's global address scope.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::config {

enum class Context { local, remote };

struct CommandGrant {
  std::span<const std::string_view> window_patterns;  // "main", "vault-*"
  Context context = Context::local;
};

// A plugin command split into its parts: "plugin:dialog|open" → "dialog", "open".
struct PluginCommand {
  std::string plugin;
  std::string command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view full_name);

class CommandAuthority {
 public:
  // The 103 granted full names in byte order.
  static std::span<const std::string_view> granted_commands();
  // The opener's allowed addresses: "mailto:*", "tel:*", "http://*", "https://*".
  static std::span<const std::string_view> opener_scope();

  // The grants of `full_name` that apply to a page in `window_label`; empty
  // when none does.
  std::vector<CommandGrant> resolve(std::string_view full_name, std::string_view window_label,
                                    Context page) const;

  // The text with which a call without an applying grant is refused:
  // "Command {full name} not allowed by ACL".
  static std::string not_allowed_text(std::string_view full_name);
  // The text for a granted call that no plugin takes: "Command {name} not found".
  static std::string not_found_text(std::string_view command_name);

  // Whether the opener may open `url` under its global scope.
  static bool opener_allows(std::string_view url);
};

}  // namespace tarnwick::config
