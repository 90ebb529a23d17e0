// PickedFiles: the outside files the user chose (in a dialog or on the
// clipboard), each remembered under a fresh random id, so the front end only
// ever sees the id, the name and the size. Entries live until the process
// ends; an import does not consume one. It also knows the clipboard that
// "fs_clipboard_files" picks from.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tarnwick/fs/fs_error.h"
#include "tarnwick/json/json.h"
#include "tarnwick/platform/clipboard.h"

namespace tarnwick::fs {

// One remembered file as the front end sees it: {"id", "fileName", "byteCount"}.
struct ExternalFile {
  static constexpr std::string_view json_name = "ExternalFile";
  std::string id;
  std::string file_name;  // the last component, invalid UTF-8 replaced
  std::uint64_t byte_count = 0;

  json::Json to_json() const;
  friend bool operator==(const ExternalFile&, const ExternalFile&) = default;
};

class PickedFiles {
 public:
  static constexpr std::string_view state_name = "PickedFiles";

  // `clipboard` (the application's, living as long as it) may be null: the
  // clipboard then holds nothing.
  explicit PickedFiles(platform::Clipboard* clipboard = nullptr) : clipboard_(clipboard) {}
  platform::Clipboard* clipboard() const { return clipboard_; }

  // Remembers `path` under a new id: its size is read following links (a
  // missing file is "notFound"); a path without a last component is
  // "invalidPath" ("picked file has no name").
  std::expected<ExternalFile, FsError> remember(const std::filesystem::path& path);

  // The path remembered under `id`; "notFound" ("no picked file {id}") otherwise.
  std::expected<std::filesystem::path, FsError> lookup(std::string_view id) const;

 private:
  platform::Clipboard* const clipboard_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::filesystem::path> paths_;
};

}  // namespace tarnwick::fs
