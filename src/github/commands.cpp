// The code-hosting client's commands. All but "open_url" run as tasks on the
// blocking pool: each waits on the network.
#include "tarnwick/github/commands.h"

#include "tarnwick/command/table.h"
#include "tarnwick/github/github.h"

namespace tarnwick::github {

using namespace tarnwick::command;

// Binds each command name to its handler, with the argument names callers must send. Arguments are
// listed in the order of the handler's parameters, so swapping two strings such as "owner" and
// "repo" would still compile but query the wrong thing.
void register_github_commands(CommandTable& table) {
  table.add_sync("open_url", open_url, AppHandle{}, Arg<std::string>{"url"});
  table.add_async("github_create_repository", github_create_repository, Arg<std::string>{"token"},
                  Arg<std::string>{"name"}, Arg<bool>{"private"});
  table.add_async("github_repository_exists", github_repository_exists, Arg<std::string>{"token"},
                  Arg<std::string>{"owner"}, Arg<std::string>{"name"});
  // The token is optional here because choose_token falls back to the cached secret, and without
  // one the lookup goes out unauthenticated.
  table.add_async("github_commit_avatar", github_commit_avatar, OptionalArg<std::string>{"token"},
                  Arg<std::string>{"owner"}, Arg<std::string>{"repo"}, Arg<std::string>{"sha"});
  table.add_async("github_user", github_user, Arg<std::string>{"token"});
  table.add_async("github_device_token", github_device_token, Arg<std::string>{"clientId"},
                  Arg<std::string>{"deviceCode"});
  table.add_async("github_device_code", github_device_code, Arg<std::string>{"clientId"},
                  Arg<std::string>{"scopes"});
}

}  // namespace tarnwick::github
