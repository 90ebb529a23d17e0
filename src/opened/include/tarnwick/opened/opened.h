// Files opened from outside the application: Markdown files handed over by the
// desktop (queued in `PendingOpens` and announced with "reader:opened") and
// files chosen with "opened_file_pick", each kept under an opened-file id in
// "opened-files.json" so that a page can read it again later.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/app.h"

namespace tarnwick::command {
class CommandTable;
}

namespace tarnwick::opened {

// The extension of a path's last component: the text after its last "."; a
// name that starts with "." and has no other "." has none.
std::optional<std::string> extension_of(const std::filesystem::path& path);
// The extension with ASCII letters lower-cased (no other letter is folded);
// nullopt when there is none or it is not valid UTF-8.
std::optional<std::string> folded_extension(const std::filesystem::path& path);
// "md", "txt", "mkd", "mdown", "markdown", ASCII letters in any case.
bool is_markdown_path(const std::filesystem::path& path);
// The local path of a file URL ("file:///a/b%20c.md" → "/a/b c.md"); nullopt
// for a URL without a hierarchical path or with a host other than "localhost".
std::optional<std::filesystem::path> path_from_file_url(std::string_view url);

class PendingOpens {
 public:
  static constexpr std::string_view state_name = "PendingOpens";
  void push(const std::vector<std::filesystem::path>& paths);
  std::vector<std::filesystem::path> take();

 private:
  std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

class OpenedFileRegistry {
 public:
  static constexpr std::string_view state_name = "OpenedFileRegistry";

  // "opened-files.json" in the application's data folder, which is created.
  static std::expected<std::shared_ptr<OpenedFileRegistry>, fs::FsError> load(platform::App& app);
  // A missing, unreadable or malformed file gives an empty registry (set
  // aside as "opened-files.json.unreadable" before the first rewrite).
  static std::shared_ptr<OpenedFileRegistry> at(std::filesystem::path file);

  // The registered path when it is still a regular file; notFound
  // "no opened file {id}" otherwise.
  std::expected<std::filesystem::path, fs::FsError> path(std::string_view id) const;
  // The id of `path`, registered (and persisted) when new.
  std::expected<std::string, fs::FsError> register_path(const std::filesystem::path& path);
  // Drops the id, if known, and rewrites the file either way.
  std::expected<void, fs::FsError> forget(std::string_view id);
  std::expected<void, fs::FsError> persist();

  const std::filesystem::path& file() const { return file_; }

  OpenedFileRegistry(std::filesystem::path file,
                     std::map<std::string, std::filesystem::path> entries, bool file_unreadable);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> entries_;
  bool file_unreadable_;
};

struct OpenedMarkdown {
  static constexpr std::string_view json_name = "OpenedMarkdown";
  std::string id;
  std::string file_name;
  std::string path;
  std::string body;
  std::int64_t modified_at = 0;
  json::Json to_json() const;  // {"id","fileName","path","body","modifiedAt"}
};

struct VaultLocation {
  std::string vault_id;
  std::string relative_path;
};

struct PendingOpen {
  static constexpr std::string_view json_name = "PendingOpen";
  std::vector<VaultLocation> vaults;
  OpenedMarkdown reader;
  json::Json to_json() const;  // {"vaults": [{"vaultId","relativePath"}], "reader"}
};

// The answer for a file whose id is known.
std::expected<OpenedMarkdown, fs::FsError> read(const std::string& id,
                                                const std::filesystem::path& path);

// What the desktop hands over: keeps the Markdown files among `urls`, queues
// them, tells every page with "reader:opened" and focuses the window "main".
void on_files_opened(platform::App& app, PendingOpens& pending,
                     const std::vector<std::string>& urls);

void register_opened_commands(command::CommandTable& table);

}  // namespace tarnwick::opened
