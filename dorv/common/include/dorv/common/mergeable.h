// Mergeable child containers: children of a map whose identifier is derived
// from the parent and the key, so every replica that derives the same child
// gets the same identifier. They are `Root` identifiers named
//   marker prefix (U+1F91D ":", bytes F0 9F A4 9D 3A) + payload,
//   payload = parent part ">" escaped key,
// where the parent part is "@" peer ":" counter (base 36, "-" for negative
// counters) for a normal map, "$" escaped name for an ordinary root map, or the
// parent's own payload for a mergeable parent. Escaping writes "\" as "\\",
// ">" as "\>", "/" as "\s" and NUL as "\0".
//
// A map entry can point at a child through an 8-byte Binary marker: magic
// 00 'D' 'M' 01, the child type's byte code (0 to 4), and bits 16-23, 8-15,
// 0-7 of a CRC-32 (IEEE 802.3) over a fixed 24-byte label, the parent's
// identifier bytes (LEB128 length first), the key (LEB128 length first) and the
// type byte. Markers are read, never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorv/common/container_id.h"
#include "dorv/common/value.h"

namespace dorv::common {

inline constexpr std::string_view kMergeablePrefix = "\xF0\x9F\xA4\x9D:";

// Whether `name` may name a root container: not empty, not beginning with
// the mergeable prefix, and without "/" or NUL.
bool check_root_container_name(std::string_view name);

std::optional<ContainerType> parse_mergeable_marker(const ContainerID& parent, std::string_view key,
                                                    const DorvValue& value);
// A valid marker becomes the Container value of the mergeable child; every
// other value is returned unchanged.
DorvValue translate_mergeable_marker_value(const ContainerID& parent, std::string_view key,
                                           const DorvValue& value);

void push_u64_base36(std::string& text, std::uint64_t n);
std::optional<std::int32_t> parse_i32_base36(std::string_view text);
void push_mergeable_escaped(std::string& text, std::string_view raw);
std::optional<std::string> decode_mergeable_segment(std::string_view segment);
std::optional<std::size_t> find_last_mergeable_separator(std::string_view payload);
bool validate_mergeable_payload(std::string_view payload);

}  // namespace dorv::common
