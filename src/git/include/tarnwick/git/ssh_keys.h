// SSH key pairs in the user's ".ssh" folder: the pairs found there, and new
// Ed25519 pairs written in OpenSSH form. No repository is touched.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/git/error.h"
#include "tarnwick/json/json.h"

namespace tarnwick::git::accounts {

struct SshKey {
  static constexpr std::string_view json_name = "SshKey";

  std::string private_key_path;
  std::string public_key_path;
  std::string comment;
  std::string public_key;  // the one-line public key, without its line end

  // {"privateKeyPath", "publicKeyPath", "comment", "publicKey"}
  json::Json to_json() const;
  friend bool operator==(const SshKey&, const SshKey&) = default;
};

// ".ssh" in HOME, or in USERPROFILE when HOME is unset; nothing with neither.
std::optional<std::filesystem::path> ssh_directory();

// Every "{name}.pub" of the folder whose private file "{name}" exists and
// whose text reads as UTF-8, sorted stably by the private path lower-cased
// (full Unicode mapping), compared byte by byte. Never fails: what cannot be
// read is left out.
std::vector<SshKey> available_ssh_keys();

// A new Ed25519 pair "{name}" and "{name}.pub" in the key folder (created
// when missing): the name trimmed, "/" and "\" turned into "-"; the comment
// as given. Both files are created new (an existing file or link in either
// place is refused, nothing overwritten), the private one readable by its
// owner only from its first byte.
std::expected<SshKey, GitError> generate_ssh_key(const std::string& name,
                                                 const std::string& comment);

// Sets the file's permissions to owner read and write (0600), without
// following a link in its place.
std::expected<void, GitError> restrict(const std::filesystem::path& path);

}  // namespace tarnwick::git::accounts
