// The answer records of the opened-file commands.
#include <sys/stat.h>

#include <cerrno>

#include "tarnwick/fs/app_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::opened {

// Turns an opened file into the record a page receives. read() checks the path, loads the text and
// fills OpenedMarkdown; to_json() then gives the record its JSON form, and PendingOpen nests that
// object beside the file's vault locations.
json::Json OpenedMarkdown::to_json() const {
  json::Json object = json::Json::object();
  object["id"] = id;
  object["fileName"] = file_name;
  object["path"] = path;
  object["body"] = body;
  object["modifiedAt"] = modified_at;
  return object;
}

json::Json PendingOpen::to_json() const {
  json::Json locations = json::Json::array();
  for (const auto& location : vaults) {
    json::Json entry = json::Json::object();
    entry["vaultId"] = location.vault_id;
    entry["relativePath"] = location.relative_path;
    locations.push_back(std::move(entry));
  }
  json::Json object = json::Json::object();
  object["vaults"] = std::move(locations);
  object["reader"] = reader.to_json();
  return object;
}

std::expected<OpenedMarkdown, fs::FsError> read(const std::string& id,
                                                const std::filesystem::path& path) {
  const auto name = path.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(fs::FsError::invalid_path("opened file has no name"));

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return std::unexpected(fs::FsError::from_errno(errno));
  // A directory passes stat, so it is refused here with its own error before the read.
  if (S_ISDIR(info.st_mode))
    return std::unexpected(fs::FsError::from_errno(EISDIR));
  auto bytes = fs::read_app_file(path);
  if (!bytes)
    return std::unexpected(bytes.error());
  // An empty optional means there is no file: it vanished after the stat above.
  if (!*bytes)
    return std::unexpected(fs::FsError::from_errno(ENOENT));
  std::string text = std::move(**bytes);
  // The body goes out as a JSON string, so bytes that are not UTF-8 are refused; the name and path
  // go through lossy_text instead.
  if (!utf8::is_valid(text))
    return std::unexpected(fs::FsError::io("stream did not contain valid UTF-8"));

  std::int64_t modified_at = 0;
  // Milliseconds since 1970: 1'700'000'000 s and 250'000'000 ns give 1'700'000'000'250. An earlier
  // time leaves 0.
  if (info.st_mtim.tv_sec >= 0)
    modified_at =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
  return OpenedMarkdown{id, fs::lossy_text(name), fs::lossy_text(path), std::move(text),
                        modified_at};
}

}  // namespace tarnwick::opened
