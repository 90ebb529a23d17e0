// The texts the crash test saves: each version of a record is recognisable in
// full, so a torn or mixed file cannot pass for one.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::sync::state_store::crash {

// The record's one-line heading repeated some thousand times (20 to 90 KiB),
// so that kills often land inside a write.
inline std::string record_text(std::string_view record, std::uint64_t version) {
  const std::string heading = std::string(record) + " v" + std::to_string(version) + "\n";
  const std::size_t repeats = 1'000 + version % 3'000;
  std::string text;
  text.reserve(heading.size() * repeats);
  for (std::size_t i = 0; i < repeats; ++i)
    text += heading;
  return text;
}

// The version `text` is a complete copy of, or nullopt.
inline std::optional<std::uint64_t> version_in(std::string_view record, std::string_view text) {
  const std::string prefix = std::string(record) + " v";
  if (!text.starts_with(prefix))
    return std::nullopt;
  const auto digits = text.substr(prefix.size());
  std::uint64_t version = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  if (error != std::errc() || text != record_text(record, version))
    return std::nullopt;
  return version;
}

}  // namespace tarnwick::sync::state_store::crash
