// The texts that tie a repository's configuration to its credentials: the SSH
// command naming a key and the key it names, origin's address with a user
// name, and the key-store account of an HTTPS address. Text only, without
// libgit2, so the credential helper derives names exactly as the
// application does.
#include <algorithm>

#include "tarnwick/git/accounts.h"

namespace tarnwick::git::accounts {
namespace {

// The characters a backslash escapes inside double quotes, as sh reads them.
bool escapable(char c) {
  return c == '\\' || c == '"' || c == '$' || c == '`';
}

// The unreserved characters of RFC 3986, which a user name keeps as they are.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

bool holds_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ssh_command_for(std::string_view key_path) {
  if (holds_line_break_or_nul(key_path))
    return std::nullopt;
  std::string command = "ssh -i \"";
  for (const char c : key_path) {
    if (escapable(c))
      command += '\\';
    command += c;
  }
  return command + "\" -o IdentitiesOnly=yes";
}

std::string percent_encoded_user(std::string_view user) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : user) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::optional<std::string> with_username(std::string_view address, std::string_view user) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || scheme_end < 4 ||
      !address.substr(0, scheme_end).starts_with("http"))
    return std::nullopt;
  const std::string_view rest = address.substr(scheme_end + 3);
  const auto slash = std::min(rest.find('/'), rest.size());
  std::string_view host = rest.substr(0, slash);
  if (const auto at = host.rfind('@'); at != std::string_view::npos)
    host.remove_prefix(at + 1);
  return std::string(address.substr(0, scheme_end)) + "://" + percent_encoded_user(user) + "@" +
         std::string(host) + std::string(rest.substr(slash));
}

std::optional<std::string> key_path_in(std::string_view command) {
  const auto flag = command.find("-i ");
  if (flag == std::string_view::npos)
    return std::nullopt;
  std::string_view rest = command.substr(flag + 3);
  rest.remove_prefix(std::min(rest.find_first_not_of(" \t\r\n\f\v"), rest.size()));

  // A quoted path runs to its closing quote, even when it holds "-i ".
  std::string path;
  if (rest.starts_with('"')) {
    for (std::size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size() && escapable(rest[i + 1]))
        ++i;
      path += rest[i];
    }
  } else {
    rest = rest.substr(0, rest.find("-i "));
    path = std::string(rest.substr(0, rest.find(' ')));
  }
  if (path.empty())
    return std::nullopt;
  return path;
}

std::optional<std::string> credential_account_for(std::string_view address) {
  const auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || scheme_end < 4 ||
      !address.substr(0, scheme_end).starts_with("http"))
    return std::nullopt;
  std::string_view authority = address.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find('/'));
  if (authority.empty())
    return std::nullopt;
  std::string_view host = authority;
  std::string_view user;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    host = authority.substr(at + 1);
    user = authority.substr(0, at);
    user = user.substr(0, user.find(':'));
  }
  if (host.empty())
    return std::nullopt;
  if (!user.empty())
    return "git:" + std::string(user) + "@" + std::string(host);
  return "git:" + std::string(host);
}

}  // namespace tarnwick::git::accounts
