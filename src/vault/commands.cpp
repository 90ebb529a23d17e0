// The vault commands and their bindings in the command table.
#include "tarnwick/vault/commands.h"
#include "tarnwick/command/table.h"

#include <sys/stat.h>

#include <cerrno>

namespace tarnwick::vault {
namespace {

using fs::FsError;

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence starting at `at` (the text is valid UTF-8).
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  // Nothing here tests for the end of the text or for stray continuation bytes; that is why the
  // text must already be valid.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (b(0) < 0x80) {
    length = 1;
    return b(0);
  }
  if (b(0) < 0xE0) {
    length = 2;
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (b(0) < 0xF0) {
    length = 3;
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  length = 4;
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Finds both ends in one forward pass: `begin` is fixed at the first character that is not white
// space, and `end` moves past each later one. For U+3000, "My Notes" and a space, `begin` is 3 and
// `end` is 11, so the inner space stays. Text of white space alone gives an empty string.
std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0, end = 0, at = 0;
  bool seen = false;
  while (at < text.size()) {
    std::size_t length = 1;
    const char32_t c = decode_at(text, at, length);
    if (!is_white_space(c)) {
      if (!seen)
        begin = at;
      seen = true;
      end = at + length;
    }
    at += length;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
// mkdir then reports the error itself.
bool exists_following_links(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::expected<std::optional<VaultHandle>, FsError> vault_create(platform::App& app,
                                                                VaultRegistry& registry,
                                                                const std::string& name) {
  const std::string trimmed = trim_white_space(name);
  // The name must be a single path component, or the folder could land outside the chosen one. The
  // explicit length 3 keeps the NUL in the searched set; a plain literal would end before it.
  if (trimmed.empty() || trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      trimmed == "." || trimmed == "..")
    return std::unexpected(FsError::invalid_path("not a folder name: " + name));

  const auto chosen = app.dialogs().choose_folder(
      {.title = "Choose where to create the folder \u201C" + trimmed + "\u201D"});
  // Cancelling is a success with an empty optional, so the caller can tell it from an error.
  if (!chosen)
    return std::optional<VaultHandle>{};
  const auto folder = *chosen / trimmed;
  // This gives a clearer message for the common case. Something created after this test still
  // makes mkdir fail, since it never reuses an existing entry.
  if (exists_following_links(folder))
    return std::unexpected(FsError::io(trimmed + " already exists here"));
  // The process's umask reduces the mode 0777. Only the last component is created.
  if (::mkdir(folder.c_str(), 0777) != 0)
    return std::unexpected(FsError::from_errno(errno));
  auto handle = registry.register_root(folder);
  if (!handle)
    return std::unexpected(handle.error());
  return std::optional<VaultHandle>{std::move(*handle)};
}

std::expected<std::optional<VaultHandle>, FsError> vault_request_access(platform::App& app,
                                                                        VaultRegistry& registry) {
  const auto chosen = app.dialogs().choose_folder(
      {.title = "Choose a folder of Markdown files to open as a vault"});
  if (!chosen)
    return std::optional<VaultHandle>{};
  auto handle = registry.register_root(*chosen);
  if (!handle)
    return std::unexpected(handle.error());
  return std::optional<VaultHandle>{std::move(*handle)};
}

std::optional<VaultHandle> vault_resolve(const VaultRegistry& registry, const std::string& id) {
  auto record = registry.resolve(id);
  if (!record)
    return std::nullopt;
  return record->handle();
}

void register_vault_commands(command::CommandTable& table) {
  using command::AppHandle;
  using command::Arg;
  using command::State;

  // The descriptors after each function match its parameters in order, so a change to one list
  // needs the same change in the other. The two commands that open a dialog are added as
  // asynchronous, the plain lookup as synchronous.
  table.add_async(
      "vault_create",
      [](const std::string& name, platform::App& app, VaultRegistry& registry) {
        return vault_create(app, registry, name);
      },
      Arg<std::string>{"name"}, AppHandle{}, State<VaultRegistry>{"registry"});
  table.add_async(
      "vault_request_access",
      [](platform::App& app, VaultRegistry& registry) {
        return vault_request_access(app, registry);
      },
      AppHandle{}, State<VaultRegistry>{"registry"});
  table.add_sync(
      "vault_resolve",
      [](const std::string& id, VaultRegistry& registry) { return vault_resolve(registry, id); },
      Arg<std::string>{"id"}, State<VaultRegistry>{"registry"});
}

}  // namespace tarnwick::vault
