// Writing a static website, whose every file the front end supplies, below a
// folder the user chooses. Nothing is written besides the assets.
#include <fcntl.h>

#include <cerrno>

#include "detail/fd.h"
#include "tarnwick/fs/external_files.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/json/record.h"
#include "tarnwick/vault/path_guard.h"

namespace tarnwick::fs {
namespace {

// Creates or truncates `path` and writes `bytes` (0666 before the umask).
std::expected<void, FsError> write_plain(const std::filesystem::path& path,
                                         std::string_view bytes) {
  detail::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0)
    return std::unexpected(FsError::from_errno(errno));
  if (auto written = detail::write_all(fd.get(), bytes); !written)
    return written;
  return fd.close();
}

}  // namespace

std::expected<SiteAsset, std::string> SiteAsset::from_json(const json::Json& value) {
  auto reader = json::RecordReader::open(value, {.name = "SiteAsset", .fields = 2});
  if (!reader)
    return std::unexpected(std::move(reader.error()));
  SiteAsset asset;
  reader->field(0, "path", asset.path).field(1, "contents", asset.contents);
  return reader->finish(std::move(asset));
}

std::expected<std::optional<std::string>, FsError> fs_write_site(
    platform::App& app, const std::vector<SiteAsset>& assets) {
  const auto folder = app.dialogs().choose_folder({.title = "Choose where to write the website"});
  if (!folder)
    return std::optional<std::string>{};
  for (const auto& asset : assets) {
    auto target = vault::resolve_in_vault(*folder, asset.path);
    if (!target)
      return std::unexpected(std::move(target.error()));
    if (auto made = create_folders(target->parent_path()); !made)
      return std::unexpected(std::move(made.error()));
    if (auto written = write_plain(*target, asset.contents); !written)
      return std::unexpected(std::move(written.error()));
  }
  return std::optional<std::string>{lossy_text(*folder)};
}

}  // namespace tarnwick::fs
