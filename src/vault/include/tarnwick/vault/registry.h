// The vault registry: the folders the user registered as vaults, under
// generated ids, kept in "vaults.json" in the application's data folder. Every
// module turns a vault id into its root folder through `VaultRegistry::root`.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::vault {

// How a vault is named to the front end: {"id", "displayName", "location"}.
struct VaultHandle {
  static constexpr std::string_view json_name = "VaultHandle";
  std::string id;
  std::string display_name;
  std::string location;  // the root as text, invalid UTF-8 replaced

  json::Json to_json() const;
  friend bool operator==(const VaultHandle&, const VaultHandle&) = default;
};

struct VaultRecord {
  std::string id;
  std::string display_name;
  std::filesystem::path root;  // as registered, not canonicalised

  VaultHandle handle() const;
};

// Why a folder may not be a vault root, or nullopt when it may.
std::optional<std::string> root_refusal(const std::filesystem::path& root,
                                        const std::optional<std::filesystem::path>& home);

class VaultRegistry {
 public:
  static constexpr std::string_view state_name = "VaultRegistry";

  // The registry of the application: "vaults.json" in its data folder (which
  // is created), the user's home folder from the environment. Fails only when
  // the data folder cannot be named or created.
  static std::expected<std::shared_ptr<VaultRegistry>, fs::FsError> load(platform::App& app);
  // The registry over a given file and home folder. A missing, unreadable or
  // invalid file gives an empty registry; it is set aside as
  // "vaults.json.unreadable" before the first rewrite.
  static std::shared_ptr<VaultRegistry> at(std::filesystem::path file,
                                           std::optional<std::filesystem::path> home);

  // Registers a folder, or answers the vault that already has it.
  std::expected<VaultHandle, fs::FsError> register_root(const std::filesystem::path& root);
  // The root folder of a vault; "vaultUnavailable" with the id when there is
  // no such vault or its root is no longer a folder.
  std::expected<std::filesystem::path, fs::FsError> root(std::string_view id) const;
  // The record of a vault whose root is an existing folder (for
  // "vault_resolve").
  std::optional<VaultRecord> resolve(std::string_view id) const;
  // Every vault whose root contains `path`, with the path relative to it.
  std::vector<std::pair<std::string, std::string>> containing(
      const std::filesystem::path& path) const;

  std::vector<VaultRecord> records() const;
  const std::filesystem::path& file() const { return file_; }

  VaultRegistry(std::filesystem::path file, std::optional<std::filesystem::path> home,
                std::vector<VaultRecord> records, bool file_unreadable);

 private:
  std::expected<void, fs::FsError> write_file_locked();

  const std::filesystem::path file_;
  const std::optional<std::filesystem::path> home_;
  mutable std::mutex mutex_;
  std::vector<VaultRecord> records_;  // one per id, in insertion order
  bool file_unreadable_;
};

}  // namespace tarnwick::vault
