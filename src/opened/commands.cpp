// The five opened-file commands.
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "tarnwick/command/table.h"
#include "tarnwick/fs/path_text.h"
#include "tarnwick/fs/percent_encoding.h"
#include "tarnwick/opened/opened.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::opened {
namespace {

using fs::FsError;

// Answers page requests about opened files, using the shared queue and registry that the command
// table passes in. A file enters through the queue or the file chooser, receives an id from the
// registry and is read into a record for the page. Later requests carry only that id, which is
// turned back into a path before the file is touched. Image links become asset URLs after checks
// against the document's own folder.
constexpr std::array<std::string_view, 12> kImageExtensions = {
    "png", "jpg", "jpeg", "gif", "webp", "svg", "avif", "bmp", "tif", "tiff", "heic", "heif"};

// Compares the folded extension, so "Photo.PNG" matches "png"; a name without an extension is no
// image.
bool is_image_name(const std::filesystem::path& destination) {
  const auto extension = folded_extension(destination);
  return extension && std::find(kImageExtensions.begin(), kImageExtensions.end(), *extension) !=
                          kImageExtensions.end();
}

std::vector<PendingOpen> opened_pending(PendingOpens& pending, OpenedFileRegistry& registry,
                                        vault::VaultRegistry& vaults) {
  std::vector<PendingOpen> items;
  // take() empties the queue, so a path that cannot be registered or read is skipped here and does
  // not come back on the next call.
  for (const auto& path : pending.take()) {
    auto id = registry.register_path(path);
    if (!id)
      continue;
    auto reader = read(*id, path);
    if (!reader)
      continue;
    PendingOpen item{{}, std::move(*reader)};
    for (auto& [vault_id, relative] : vaults.containing(path))
      item.vaults.push_back({std::move(vault_id), std::move(relative)});
    items.push_back(std::move(item));
  }
  return items;
}

// An unknown id, a vanished file and a failed read all give nullopt; the reason is not passed on,
// unlike in opened_file_pick.
std::optional<OpenedMarkdown> opened_file_read(OpenedFileRegistry& registry,
                                               const std::string& id) {
  auto path = registry.path(id);
  if (!path)
    return std::nullopt;
  auto reader = read(id, *path);
  if (!reader)
    return std::nullopt;
  return std::move(*reader);
}

// An image next to an opened file, as an asset URL the page may load.
std::expected<std::string, FsError> opened_file_asset_url(platform::App& app,
                                                          OpenedFileRegistry& registry,
                                                          const std::string& id,
                                                          const std::string& destination) {
  auto opened = registry.path(id);
  if (!opened)
    return std::unexpected(opened.error());
  if (destination.empty())
    return std::unexpected(FsError::invalid_path(""));
  const std::filesystem::path relative(destination);
  // An absolute destination would replace the base in the join below, so it is refused before any
  // lookup.
  if (destination.front() == '/' || !is_image_name(relative) || !opened->has_parent_path())
    return std::unexpected(FsError::invalid_path(destination));

  std::error_code error;
  const auto base = std::filesystem::canonical(opened->parent_path(), error);
  if (error)
    return std::unexpected(FsError::invalid_path(destination));
  const auto candidate = std::filesystem::canonical(base / relative, error);
  if (error)
    return std::unexpected(FsError::not_found(destination));
  // Both paths are canonical by now, so ".." and symbolic links are resolved. For /n/a.md without
  // links, "img/p.png" becomes /n/img/p.png and passes, while "../p.png" becomes /p.png, which is
  // not below /n.
  if (!fs::components_below(base, candidate))
    return std::unexpected(FsError::invalid_path(destination));
  struct stat info {};
  if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected(FsError::not_found(destination));

  // The scope only grows, so this comes after the checks; the URL then names the same canonical
  // path that was allowed.
  if (auto allowed = app.asset_scope().allow_file(candidate); !allowed)
    return std::unexpected(FsError::io(allowed.error()));
  return std::string(platform::kAssetUrlPrefix) +
         fs::encode_uri_component(fs::lossy_text(candidate));
}

std::expected<std::optional<OpenedMarkdown>, FsError> opened_file_pick(
    platform::App& app, OpenedFileRegistry& registry) {
  platform::FilesRequest request;
  request.title = "Choose a Markdown file to read";
  request.multiple = false;
  request.filters = {{"Markdown", {"md", "markdown", "mdown", "mkd", "txt"}}};
  const auto chosen = app.dialogs().choose_files(request);
  // A cancelled chooser is a success without a value, distinct from the errors below.
  if (chosen.empty())
    return std::optional<OpenedMarkdown>{};
  auto id = registry.register_path(chosen.front());
  if (!id)
    return std::unexpected(id.error());
  auto reader = read(*id, chosen.front());
  if (!reader)
    return std::unexpected(reader.error());
  return std::optional<OpenedMarkdown>{std::move(*reader)};
}

}  // namespace

void register_opened_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;
  using command::State;

  // The bindings after each function fill its parameters in order, so they must change together
  // with its signature.
  table.add_sync("opened_file_asset_url", opened_file_asset_url, AppHandle{},
                 State<OpenedFileRegistry>{"registry"}, Arg<std::string>{"id"},
                 Arg<std::string>{"destination"});
  table.add_sync("opened_pending", opened_pending, State<PendingOpens>{"pending"},
                 State<OpenedFileRegistry>{"registry"}, State<vault::VaultRegistry>{"vaults"});
  table.add_sync(
      "opened_file_forget",
      [](OpenedFileRegistry& registry, const std::string& id) { return registry.forget(id); },
      State<OpenedFileRegistry>{"registry"}, Arg<std::string>{"id"});
  table.add_sync("opened_file_read", opened_file_read, State<OpenedFileRegistry>{"registry"},
                 Arg<std::string>{"id"});
  // Asynchronous because the chooser blocks its thread until the user answers.
  table.add_async("opened_file_pick", opened_file_pick, AppHandle{},
                  State<OpenedFileRegistry>{"registry"});
}

}  // namespace tarnwick::opened
