// Fuzzes the text-level readers of mergeable child names (payload
// validation, separators, segments, base 36) and the marker reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorv/common/mergeable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)dorv::validate_mergeable_payload(text);
  if (auto at = dorv::find_last_mergeable_separator(text)) {
    if (*at >= text.size() || text[*at] != '>')
      std::abort();
  }
  if (auto decoded = dorv::decode_mergeable_segment(text)) {
    std::string escaped;
    dorv::push_mergeable_escaped(escaped, *decoded);
    if (dorv::decode_mergeable_segment(escaped) != *decoded)
      std::abort();
  }
  if (auto n = dorv::parse_i32_base36(text)) {
    std::string again = *n < 0 ? "-" : "";
    const std::int64_t v = *n;
    dorv::push_u64_base36(again, static_cast<std::uint64_t>(v < 0 ? -v : v));
    if (again != text)
      std::abort();
  }
  const auto id = dorv::ContainerID::new_root(
      std::string(dorv::kMergeablePrefix) + std::string(text), dorv::ContainerType::text());
  if (auto parsed = id.parse_mergeable()) {
    if (dorv::ContainerID::new_mergeable(parsed->first, parsed->second, id.container_type()) !=
        id) {
      std::abort();
    }
  }
  const auto parent = dorv::ContainerID::new_root("doc", dorv::ContainerType::map());
  const dorv::DorvValue value(std::vector<std::uint8_t>(data, data + size));
  (void)dorv::translate_mergeable_marker_value(parent, "k", value);
  return 0;
}
