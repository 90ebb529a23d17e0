// How a vault authenticates to its remote: the SSH key its configuration
// names, and the key-store account under which an HTTPS address's token is
// kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <git2.h>

namespace tarnwick::git::accounts {

// The private key file core.sshCommand names ("~/" from HOME, or
// USERPROFILE), when that file exists.
std::optional<std::string> ssh_key_for(git_repository* repository);

// The key file after the first "-i " of an SSH command: a double-quoted path
// (with \\, \", \$ and \` read as the characters they escape) or the text up
// to the first space.
std::optional<std::string> key_path_in(std::string_view command);

// "git:{host}" or "git:{user}@{host}" for an http(s) address (the host with
// its port, a password in the address dropped); nothing for other addresses.
std::optional<std::string> credential_account_for(std::string_view address);

}  // namespace tarnwick::git::accounts
