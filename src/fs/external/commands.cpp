// The external-file commands bound into the command table.
#include "tarnwick/fs/external/external_files.h"

namespace tarnwick::fs {

using command::AppHandle;
using command::Arg;
using command::State;
using vault::VaultRegistry;

// Registers the external-file commands, each as a name, a lambda and markers that say where its
// arguments come from. AppHandle stands for the application, State for a shared object and Arg for
// a value named by the caller. The lambdas pass their arguments on to the functions that do the
// work. The pickers, the clipboard and the import share one PickedFiles state.
void register_external_file_commands(command::CommandTable& table) {
  table.add_async(
      "fs_pick_external_files",
      [](platform::App& app, PickedFiles& picked) { return fs_pick_external_files(app, picked); },
      AppHandle{}, State<PickedFiles>{"picked"});
  table.add_async(
      "fs_pick_external_file",
      [](platform::App& app, PickedFiles& picked) { return fs_pick_external_file(app, picked); },
      AppHandle{}, State<PickedFiles>{"picked"});
  table.add_sync(
      "fs_clipboard_files",
      [](PickedFiles& picked) -> std::expected<std::vector<ExternalFile>, FsError> {
        // Without a clipboard the command succeeds with an empty list, so the caller does not see
        // an error. The check must come first because the pointer is dereferenced below.
        if (picked.clipboard() == nullptr)
          return std::vector<ExternalFile>{};
        return fs_clipboard_files(*picked.clipboard(), picked);
      },
      State<PickedFiles>{"picked"});
  // Markers stand in the same order as the lambda's parameters. Vault, source and destination are
  // all strings, so the compiler would not notice two of them swapped.
  table.add_sync(
      "fs_import_external_file",
      [](VaultRegistry& registry, PickedFiles& picked, const std::string& vault,
         const std::string& source, const std::string& destination) {
        return fs_import_external_file(registry, picked, vault, source, destination);
      },
      State<VaultRegistry>{"registry"}, State<PickedFiles>{"picked"}, Arg<std::string>{"vault"},
      Arg<std::string>{"source"}, Arg<std::string>{"destination"});
  table.add_async(
      "fs_save_as",
      [](platform::App& app, const std::string& suggested_name, const std::string& contents) {
        return fs_save_as(app, suggested_name, contents);
      },
      AppHandle{}, Arg<std::string>{"suggestedName"}, Arg<std::string>{"contents"});
  // Differs from the text command in taking its contents as Base64.
  table.add_async(
      "fs_save_binary_as",
      [](platform::App& app, const std::string& suggested_name,
         const std::string& base64_contents) {
        return fs_save_binary_as(app, suggested_name, base64_contents);
      },
      AppHandle{}, Arg<std::string>{"suggestedName"}, Arg<std::string>{"base64Contents"});
  table.add_async(
      "fs_write_site",
      [](platform::App& app, const std::vector<SiteAsset>& assets) {
        return fs_write_site(app, assets);
      },
      AppHandle{}, Arg<std::vector<SiteAsset>>{"assets"});
}

}  // namespace tarnwick::fs
