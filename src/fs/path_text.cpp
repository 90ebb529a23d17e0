// Component-wise path comparison and lossy UTF-8 text of paths.
#include "tarnwick/fs/path_text.h"

namespace tarnwick::fs {
namespace {

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t valid_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length)
    return 0;
  if (byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 0;
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0)
      return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

std::vector<std::string> path_components(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::string_view text = path.native();
  if (!text.empty() && text.front() == '/')
    out.emplace_back("/");
  while (!text.empty()) {
    const auto slash = text.find('/');
    const auto piece = text.substr(0, slash);
    if (!piece.empty() && piece != ".")
      out.emplace_back(piece);
    if (slash == std::string_view::npos)
      break;
    text.remove_prefix(slash + 1);
  }
  return out;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a) == path_components(b);
}

std::optional<std::vector<std::string>> components_below(const std::filesystem::path& root,
                                                         const std::filesystem::path& path) {
  const auto root_parts = path_components(root);
  auto parts = path_components(path);
  if (parts.size() < root_parts.size())
    return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i)
    if (parts[i] != root_parts[i])
      return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size()));
  return parts;
}

std::string join_lossy(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& component : components) {
    if (!out.empty())
      out += '/';
    out += lossy_utf8(component);
  }
  return out;
}

}  // namespace tarnwick::fs
