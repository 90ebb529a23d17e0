// The vault file commands: each names a vault by id and a file by its
// vault-relative path, resolves them through the registry and the path guard,
// and answers a value or an FsError. Changing commands note their paths in
// RecentWrites before they act.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/fs/entry_stat.h"
#include "tarnwick/fs/fs_error.h"
#include "tarnwick/fs/recent_writes.h"
#include "tarnwick/platform/app.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::command {
// Declares the commands on vault files and the function that enters them in a command table. Each
// command finds its vault in the registry by id. The changing ones also take RecentWrites, and
// those that reveal, open or address a file take the platform application. Failures come back
// inside the std::expected, so a caller has to test it before using the value. In a batch read, a
// file that can't be read is reported in its own TextFileResult while the other files are still
// answered.
class CommandTable;
}  // namespace tarnwick::command

namespace tarnwick::fs {

using vault::VaultRegistry;

// One entry of "fs_read_texts": exactly one of `contents` and `error` is set.
struct TextFileResult {
  static constexpr std::string_view json_name = "TextFileResult";
  // The path as the caller passed it, not the resolved one, so results can be matched to requests.
  std::string path;
  // An empty file gives an empty string here, not nullopt, so test for presence and not for
  // emptiness.
  std::optional<std::string> contents;
  // Display text of the FsError; its kind is not carried over.
  std::optional<std::string> error;
  // Writes all three keys whatever the outcome, with null for the member that is not set.
  json::Json to_json() const;
};

// Answers one result per path, in the order given and with duplicates repeated. It has no error of
// its own: a root that cannot be opened shows up as an error in the results.
std::vector<TextFileResult> read_texts_in(const std::filesystem::path& root,
                                          const std::vector<std::string>& paths);

std::expected<std::string, FsError> fs_read_text(VaultRegistry& registry, const std::string& vault,
                                                 const std::string& path);
// Fails as a whole when the vault lookup fails; after that, errors belong to single files.
std::expected<std::vector<TextFileResult>, FsError> fs_read_texts(
    VaultRegistry& registry, const std::string& vault, const std::vector<std::string>& paths);
// The bytes as standard Base64.
std::expected<std::string, FsError> fs_read_binary(VaultRegistry& registry,
                                                   const std::string& vault,
                                                   const std::string& path);
// Replaces the whole file and makes missing parent folders, which are removed again if the write
// fails.
std::expected<void, FsError> fs_write_text(VaultRegistry& registry, RecentWrites& recent,
                                           const std::string& vault, const std::string& path,
                                           const std::string& contents);
// Decodes the Base64 text before looking up the vault, so undecodable input changes nothing.
std::expected<void, FsError> fs_write_binary(VaultRegistry& registry, RecentWrites& recent,
                                             const std::string& vault, const std::string& path,
                                             const std::string& base64_contents);
std::expected<void, FsError> fs_create_directory(VaultRegistry& registry, RecentWrites& recent,
                                                 const std::string& vault, const std::string& path);

std::expected<std::vector<EntryStat>, FsError> fs_list(VaultRegistry& registry,
                                                       const std::string& vault,
                                                       const std::optional<std::string>& path);
std::expected<std::vector<EntryStat>, FsError> fs_list_all(VaultRegistry& registry,
                                                           const std::string& vault,
                                                           const std::optional<std::string>& path);
// A success can still carry no EntryStat, so test both the expected and the optional inside it.
std::expected<std::optional<EntryStat>, FsError> fs_stat(VaultRegistry& registry,
                                                         const std::string& vault,
                                                         const std::string& path);
// A success can carry false. Testing the expected itself tells whether there is an answer, not
// what the answer is.
std::expected<bool, FsError> fs_exists(VaultRegistry& registry, const std::string& vault,
                                       const std::string& path);
std::expected<void, FsError> fs_rename(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& from,
                                       const std::string& to);
std::expected<void, FsError> fs_remove(VaultRegistry& registry, RecentWrites& recent,
                                       const std::string& vault, const std::string& path);
std::expected<void, FsError> fs_delete_permanently(VaultRegistry& registry, RecentWrites& recent,
                                                   const std::string& vault,
                                                   const std::string& path);
std::expected<void, FsError> fs_reveal(platform::App& app, VaultRegistry& registry,
                                       const std::string& vault, const std::string& path);
std::expected<void, FsError> fs_open_attachment(platform::App& app, VaultRegistry& registry,
                                                const std::string& vault, const std::string& path);
// "asset://localhost/" followed by the encoded absolute path.
std::expected<std::string, FsError> fs_asset_url(platform::App& app, VaultRegistry& registry,
                                                 const std::string& vault, const std::string& path);

void register_fs_commands(command::CommandTable& table);

}  // namespace tarnwick::fs
