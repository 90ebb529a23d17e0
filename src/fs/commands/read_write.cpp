// Reads and atomic writes of vault files.
#include "tarnwick/fs/commands.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/json/base64.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::fs {
namespace {

std::expected<std::filesystem::path, FsError> target_of(VaultRegistry& registry,
                                                        const std::string& vault,
                                                        const std::string& path) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  return vault::resolve_in_vault(*root, path);
}

std::expected<void, FsError> write_recorded(RecentWrites& recent,
                                            const std::filesystem::path& target,
                                            std::string_view bytes) {
  recent.record(target);
  auto written = write_atomically(target, bytes);
  if (written)
    recent.settle(target, FileStamp::of(target));
  return written;
}

}  // namespace

json::Json TextFileResult::to_json() const {
  json::Json object = json::Json::object();
  object["path"] = path;
  object["contents"] = contents ? json::Json(*contents) : json::Json(nullptr);
  object["error"] = error ? json::Json(*error) : json::Json(nullptr);
  return object;
}

std::vector<TextFileResult> read_texts_in(const std::filesystem::path& root,
                                          const std::vector<std::string>& paths) {
  std::vector<TextFileResult> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    auto target = vault::resolve_in_vault(root, path);
    auto text = target ? read_text(*target) : std::unexpected(target.error());
    if (text)
      out.push_back({path, std::move(*text), std::nullopt});
    else
      out.push_back({path, std::nullopt, text.error().display()});
  }
  return out;
}

std::expected<std::string, FsError> fs_read_text(VaultRegistry& registry, const std::string& vault,
                                                 const std::string& path) {
  auto target = target_of(registry, vault, path);
  if (!target)
    return std::unexpected(target.error());
  return read_text(*target);
}

std::expected<std::vector<TextFileResult>, FsError> fs_read_texts(
    VaultRegistry& registry, const std::string& vault, const std::vector<std::string>& paths) {
  auto root = registry.root(vault);
  if (!root)
    return std::unexpected(root.error());
  return read_texts_in(*root, paths);
}

std::expected<std::string, FsError> fs_read_binary(VaultRegistry& registry,
                                                   const std::string& vault,
                                                   const std::string& path) {
  auto target = target_of(registry, vault, path);
  if (!target)
    return std::unexpected(target.error());
  auto bytes = read_bytes(*target);
  if (!bytes)
    return std::unexpected(bytes.error());
  return json::base64_encode(*bytes);
}

std::expected<void, FsError> fs_write_text(VaultRegistry& registry, RecentWrites& recent,
                                           const std::string& vault, const std::string& path,
                                           const std::string& contents) {
  auto target = target_of(registry, vault, path);
  if (!target)
    return std::unexpected(target.error());
  return write_recorded(recent, *target, contents);
}

std::expected<void, FsError> fs_write_binary(VaultRegistry& registry, RecentWrites& recent,
                                             const std::string& vault, const std::string& path,
                                             const std::string& base64_contents) {
  auto bytes = json::base64_decode(base64_contents);
  if (!bytes)
    return std::unexpected(FsError::io("the file could not be decoded"));
  auto target = target_of(registry, vault, path);
  if (!target)
    return std::unexpected(target.error());
  return write_recorded(
      recent, *target,
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::expected<void, FsError> fs_create_directory(VaultRegistry& registry, RecentWrites& recent,
                                                 const std::string& vault,
                                                 const std::string& path) {
  auto target = target_of(registry, vault, path);
  if (!target)
    return std::unexpected(target.error());
  recent.record(*target);
  auto made = create_folders(*target);
  if (made)
    recent.settle(*target, FileStamp::of(*target));
  return made;
}

}  // namespace tarnwick::fs
