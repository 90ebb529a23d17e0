// "opened-files.json": {"files": [{"id", "path"}, …]}, pretty-printed with
// two-space indentation and no final line break, rewritten whole through a
// temporary sibling on every change.
#include <sys/stat.h>

#include "tarnwick/fs/app_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/json/read.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/utf8/utf8.h"
#include "tarnwick/util/uuid.h"

namespace tarnwick::opened {
namespace {

using json::Json;

// Keeps the map from id to path in memory and mirrors it to a JSON file. at() reads the file once;
// after that, lookups use the map, while register_path and forget change it and then call persist,
// which writes the whole map out. One mutex guards the map and the unreadable flag. Parsing is all
// or nothing: a single bad record rejects the file, and the registry then starts empty with the
// flag set.
std::optional<std::map<std::string, std::filesystem::path>> parse_registry(
    const std::string& text) {
  if (!utf8::is_valid(text))
    return std::nullopt;
  auto root = json::parse_strict(text);
  if (!root || !root->is_object())
    return std::nullopt;
  auto files = root->find("files");
  if (files == root->end() || !files->is_array())
    return std::nullopt;
  std::map<std::string, std::filesystem::path> entries;
  for (const auto& record : *files) {
    auto fields = json::ObjectReader::open(record, "struct OpenedRecord");
    if (!fields)
      return std::nullopt;
    auto id = fields->required<std::string>("id");
    auto path = fields->required<std::string>("path");
    if (!id || !path)
      return std::nullopt;
    entries[*id] = *path;  // a later record with the same id wins
  }
  return entries;
}

fs::FsError no_opened_file(std::string_view id) {
  return fs::FsError::not_found("no opened file " + std::string(id));
}

}  // namespace

OpenedFileRegistry::OpenedFileRegistry(std::filesystem::path file,
                                       std::map<std::string, std::filesystem::path> entries,
                                       bool file_unreadable)
    : file_(std::move(file)), entries_(std::move(entries)), file_unreadable_(file_unreadable) {}

std::expected<std::shared_ptr<OpenedFileRegistry>, fs::FsError> OpenedFileRegistry::load(
    platform::App& app) {
  auto folder = app.data_dir();
  if (!folder)
    return std::unexpected(fs::FsError::io("the application has no data folder"));
  std::error_code error;
  // data_dir() only names the folder, so it is created here; a folder that already exists is no
  // error.
  std::filesystem::create_directories(*folder, error);
  if (error)
    return std::unexpected(fs::FsError::from(error));
  return at(*folder / "opened-files.json");
}

std::shared_ptr<OpenedFileRegistry> OpenedFileRegistry::at(std::filesystem::path file) {
  // Three outcomes start empty: a read error sets the unreadable flag, an absent file leaves it
  // clear, and text that fails to parse sets it. The flag makes persist move the old file away
  // before writing.
  auto bytes = fs::read_app_file(file);
  if (!bytes)
    return std::make_shared<OpenedFileRegistry>(
        std::move(file), std::map<std::string, std::filesystem::path>{}, true);
  if (!*bytes)
    return std::make_shared<OpenedFileRegistry>(
        std::move(file), std::map<std::string, std::filesystem::path>{}, false);
  auto entries = parse_registry(**bytes);
  const bool unreadable = !entries;
  return std::make_shared<OpenedFileRegistry>(
      std::move(file),
      entries ? std::move(*entries) : std::map<std::string, std::filesystem::path>{}, unreadable);
}

std::expected<std::filesystem::path, fs::FsError> OpenedFileRegistry::path(
    std::string_view id) const {
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(id));
    if (it == entries_.end())
      return std::unexpected(no_opened_file(id));
    path = it->second;
  }
  // Checked on each call and outside the lock, so a slow file system does not hold up other
  // callers. A missing file keeps its entry, so the id works again once the file is back.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(no_opened_file(id));
  return path;
}

std::expected<std::string, fs::FsError> OpenedFileRegistry::register_path(
    const std::filesystem::path& path) {
  {
    // A path already known keeps its id and causes no rewrite.
    std::lock_guard lock(mutex_);
    for (const auto& [id, registered] : entries_)
      if (fs::same_path(registered, path))
        return id;
  }
  // The registry is JSON text: a path that is not UTF-8 could never be
  // written, and would make every later rewrite fail.
  if (!utf8::is_valid(path.native()))
    return std::unexpected(fs::FsError::io("the path of an opened file must be valid UTF-8"));
  std::string id = util::random_uuid_v4();
  {
    std::lock_guard lock(mutex_);
    entries_.emplace(id, path);
  }
  // persist locks the mutex itself, and std::mutex is not recursive, so the block above must end
  // first.
  if (auto written = persist(); !written)
    return std::unexpected(written.error());
  return id;
}

std::expected<void, fs::FsError> OpenedFileRegistry::forget(std::string_view id) {
  {
    std::lock_guard lock(mutex_);
    entries_.erase(std::string(id));
  }
  return persist();
}

std::expected<void, fs::FsError> OpenedFileRegistry::persist() {
  // Held through the write, so concurrent changes reach the file one after another and each write
  // matches the map at that moment.
  std::lock_guard lock(mutex_);
  Json files = Json::array();
  for (const auto& [id, path] : entries_) {
    Json record = Json::object();
    record["id"] = id;
    record["path"] = path.native();
    files.push_back(std::move(record));
  }
  Json root = Json::object();
  root["files"] = std::move(files);
  // The flag is cleared only once the old file is out of the way; if that fails, nothing is
  // overwritten and the next persist tries again.
  if (file_unreadable_) {
    if (auto aside = fs::set_aside_unreadable(file_); !aside)
      return aside;
    file_unreadable_ = false;
  }
  return fs::write_app_file(file_, json::dump_pretty(root));
}

}  // namespace tarnwick::opened
