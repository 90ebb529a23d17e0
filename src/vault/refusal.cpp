// Which folders may not become vault roots: the whole disk, the home folder,
// its Library folder, the top-level system folders and whole mounted disks.
#include <string>

#include "tarnwick/fs/path_text.h"
#include "tarnwick/utf8/utf8.h"
#include "tarnwick/vault/registry.h"

namespace tarnwick::vault {
namespace {

// Decides whether a folder may be registered as a vault and words the refusal for the user.
// root_refusal splits the path into components and tests it in a fixed order: the whole disk, the
// home folder, its Library, a single top-level name, a mounted disk. The first match supplies the
// message, and nullopt means the folder is accepted.
bool starts_with(const std::vector<std::string>& parts, std::initializer_list<const char*> prefix) {
  if (parts.size() < prefix.size())
    return false;
  std::size_t i = 0;
  for (const char* component : prefix)
    if (parts[i++] != component)
      return false;
  return true;
}

// Where disks are mounted: macOS's own places, and Linux's /mnt/DISK,
// /media/DISK, /media/USER/DISK and /run/media/USER/DISK.
bool is_whole_disk(const std::vector<std::string>& parts, std::size_t names) {
  // The exact count matters: /media/ann/usb has three names and is refused, while
  // /media/ann/usb/notes has four and passes. /media is listed for two and for three names because
  // a disk may sit there directly or below a user's folder.
  return (names == 2 && starts_with(parts, {"/", "Volumes"})) ||
         (names == 3 && starts_with(parts, {"/", "System", "Volumes"})) ||
         (names == 2 && starts_with(parts, {"/", "mnt"})) ||
         (names == 2 && starts_with(parts, {"/", "media"})) ||
         (names == 3 && starts_with(parts, {"/", "media"})) ||
         (names == 4 && starts_with(parts, {"/", "run", "media"}));
}

}  // namespace

std::optional<std::string> root_refusal(const std::filesystem::path& root,
                                        const std::optional<std::filesystem::path>& home) {
  const auto parts = fs::path_components(root);
  // No parent: "/" itself, or an empty path.
  if (root.empty() || (parts.size() == 1 && parts.front() == "/")) {
    return "That is the whole startup disk, not a folder of notes. Choose a folder inside it, "
           "such as Documents, or one made for your notes.";
  }
  // Tested before the single-name rule, so a home such as /root gets this message and not the one
  // about system folders.
  if (home && fs::same_path(root, *home)) {
    return "Your home folder holds everything on this account: the Desktop, Downloads and every "
           "app's own files. Choose a folder inside it, or make one for your notes.";
  }
  if (home && fs::same_path(root, *home / "Library")) {
    return "Library is where macOS and every app keep their own files, and none of it is notes. "
           "Choose a folder made for them instead.";
  }
  // Counts real names only: /mnt/usb splits into "/", "mnt" and "usb", which gives 2.
  std::size_t names = 0;
  for (const auto& part : parts)
    names += part != "/" && part != ".." ? 1 : 0;
  const bool ends_in_name = !parts.empty() && parts.back() != "/" && parts.back() != "..";
  const std::string last = ends_in_name ? utf8::lossy(parts.back()) : std::string();
  if (names == 1) {
    return "\u201C" + last +
           "\u201D is one of the system's own folders. Choose a folder in your home folder "
           "instead.";
  }
  if (is_whole_disk(parts, names))
    return "\u201C" + last +
           "\u201D is a whole disk, not a folder of notes. Choose a folder on it instead.";
  return std::nullopt;
}

}  // namespace tarnwick::vault
