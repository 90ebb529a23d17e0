// The user entry: the template's text with the quoted command, written
// atomically into the user's applications folder.
#include "tarnwick/associations/user_entry.h"

#include <string_view>

#include "desktop_entry.h"
#include "tarnwick/associations/associations.h"
#include "tarnwick/fs/app_files.h"
#include "tarnwick/fs/vault_files.h"
#include "tarnwick/platform/default_apps.h"

namespace tarnwick::associations {
namespace {

constexpr std::string_view kPlaceholder = "@EXEC@";

// One argument of an Exec line: plain when it holds no reserved character,
// else in double quotes with '"', '`', '$' and '\' escaped; "%" is doubled
// either way. Then the string escapes of the key file: '\' and the control
// characters.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool plain = argument.find_first_of(reserved) == std::string_view::npos;
  if (!plain)
    quoted += '"';
  for (char c : argument) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\'))
      quoted += '\\';
    quoted += c;
    if (c == '%')
      quoted += '%';
  }
  if (!plain)
    quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// The command of the Exec line. GIO looks for the command's program before it
// undoubles "%", so a program whose path holds one would be taken for
// missing and its entry hidden; such a program is started by sh(1), which
// GIO finds on the PATH, and which is handed the path undoubled.
std::string exec_command(std::string_view program) {
  std::string argument = exec_argument(program);
  if (program.find('%') == std::string_view::npos)
    return argument;
  return "sh -c " + exec_argument(R"(exec "$0" "$@")") + " " + argument;
}

std::expected<std::filesystem::path, fs::FsError> running_program() {
  std::error_code failure;
  auto path = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure)
    return std::unexpected(
        fs::FsError::io("the running program cannot be found: " + failure.message()));
  return path;
}

}  // namespace

std::string user_desktop_entry(const std::filesystem::path& program) {
  std::string text(detail::kDesktopEntryTemplate);
  if (auto at = text.find(kPlaceholder); at != std::string::npos)
    text.replace(at, kPlaceholder.size(), exec_command(program.string()));
  return text;
}

std::expected<std::filesystem::path, fs::FsError> write_user_desktop_entry() {
  auto program = running_program();
  if (!program)
    return std::unexpected(program.error());
  const auto folder = platform::user_applications_folder();
  if (auto made = fs::create_folders(folder); !made)
    return std::unexpected(made.error());
  auto target = folder / std::string(kDesktopId);
  if (auto written = fs::write_app_file(target, user_desktop_entry(*program)); !written)
    return std::unexpected(written.error());
  return target;
}

}  // namespace tarnwick::associations
