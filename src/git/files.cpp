// Whole-file reads.
#include "detail/files.h"

#include <fstream>
#include <iterator>

namespace tarnwick::git::detail {

// Reads a whole file as raw bytes, in binary mode; one that cannot be opened gives nullopt, an
// empty one an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::nullopt;
  return bytes;
}

}  // namespace tarnwick::git::detail
