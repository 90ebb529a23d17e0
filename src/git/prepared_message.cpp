// The prepared commit message of an interrupted merge or squash.
#include <filesystem>

#include "detail/files.h"
#include "detail/text.h"
#include "tarnwick/git/merging.h"
#include "tarnwick/utf8/utf8.h"

namespace tarnwick::git::merging {
namespace {

// The file's lines without those that begin with "#", joined and trimmed.
std::optional<std::string> message_from(const std::filesystem::path& file) {
  auto bytes = detail::read_file(file);
  if (!bytes || !utf8::is_valid(*bytes))
    return std::nullopt;
  std::string joined;
  bool first = true;
  for (std::string_view line : detail::split_lines(*bytes)) {
    if (line.starts_with('#'))
      continue;
    if (!first)
      joined += '\n';
    joined += line;
    first = false;
  }
  std::string_view trimmed = detail::trim(joined);
  if (trimmed.empty())
    return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> prepared_message(git_repository* repository) {
  std::filesystem::path folder = git_repository_path(repository);
  if (auto message = message_from(folder / "MERGE_MSG"))
    return message;
  return message_from(folder / "SQUASH_MSG");
}

}  // namespace tarnwick::git::merging
