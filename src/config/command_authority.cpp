// The resolved grants of the application's one capability.
#include "tarnwick/config/command_authority.h"

#include <algorithm>

#include "tarnwick/config/glob.h"

namespace tarnwick::config {
namespace {

// Decides which plugin commands a page may call and which addresses the opener accepts, using
// constant tables. resolve yields a grant only if the full name is listed, the page is local and
// the window label fits a pattern; otherwise the result is empty. split_plugin_command only takes
// a name apart and does not consult the grants.
constexpr std::string_view kGranted[] = {
#include "granted_commands.inc"
};

constexpr std::string_view kWindowPatterns[] = {"main", "vault-*"};

constexpr std::string_view kOpenerScope[] = {"mailto:*", "tel:*", "http://*", "https://*"};

}  // namespace

std::optional<PluginCommand> split_plugin_command(std::string_view full_name) {
  constexpr std::string_view prefix = "plugin:";
  if (!full_name.starts_with(prefix))
    return std::nullopt;
  std::string_view rest = full_name.substr(prefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos)
    return std::nullopt;
  std::string_view command = rest.substr(bar + 1);
  // Anything after a second bar is dropped: "plugin:a|b|c" gives "a" and "b". Without a second
  // bar, find returns npos and substr keeps the whole command.
  command = command.substr(0, command.find('|'));
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(command)};
}

std::span<const std::string_view> CommandAuthority::granted_commands() {
  return kGranted;
}

std::span<const std::string_view> CommandAuthority::opener_scope() {
  return kOpenerScope;
}

std::vector<CommandGrant> CommandAuthority::resolve(std::string_view full_name,
                                                    std::string_view window_label,
                                                    Context page) const {
  // The binary search relies on the included list being sorted in byte order; an entry out of
  // place could be missed and its command refused.
  if (!std::binary_search(std::begin(kGranted), std::end(kGranted), full_name))
    return {};
  // The grant holds a span over the static pattern table, so copies of it stay valid after the
  // return.
  const CommandGrant grant{kWindowPatterns, Context::local};
  if (page != grant.context)
    return {};
  const bool window_matches =
      std::any_of(std::begin(kWindowPatterns), std::end(kWindowPatterns),
                  [&](std::string_view pattern) { return glob_match(pattern, window_label); });
  if (!window_matches)
    return {};
  return {grant};
}

std::string CommandAuthority::not_allowed_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::string CommandAuthority::not_found_text(std::string_view command_name) {
  return "Command " + std::string(command_name) + " not found";
}

bool CommandAuthority::opener_allows(std::string_view url) {
  return std::any_of(std::begin(kOpenerScope), std::end(kOpenerScope),
                     [&](std::string_view pattern) { return glob_match(pattern, url); });
}

}  // namespace tarnwick::config
