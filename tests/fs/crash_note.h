// The notes of the crash test: each version of a note is recognisable in
// full, so a torn or mixed file cannot pass for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::fs::crash {

inline std::string note_text(const std::string& name, std::uint64_t version) {
  std::string text = "# " + name + " version " + std::to_string(version) + "\n";
  const std::size_t body = 30'000 + (version % 7) * 9'000;
  for (std::size_t i = 0; text.size() < body; ++i)
    text += "line " + std::to_string(i) + " of " + name + " at " + std::to_string(version) + "\n";
  text += "end " + std::to_string(version) + "\n";
  return text;
}

// The version a text is a complete copy of, or nullopt.
inline std::optional<std::uint64_t> version_of(const std::string& name, const std::string& text) {
  const std::string head = "# " + name + " version ";
  if (!text.starts_with(head))
    return std::nullopt;
  const auto end = text.find('\n');
  std::uint64_t version = 0;
  try {
    version = std::stoull(text.substr(head.size(), end - head.size()));
  } catch (...) {
    return std::nullopt;
  }
  if (text != note_text(name, version))
    return std::nullopt;
  return version;
}

}  // namespace tarnwick::fs::crash
