// Fuzzes the text-level readers of mergeable child names (payload
// validation, separators, segments, base 36) and the marker reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dorv/common/mergeable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)dorv::common::validate_mergeable_payload(text);
  if (auto at = dorv::common::find_last_mergeable_separator(text)) {
    // The bound is tested first, so a bad position aborts here instead of indexing past the text.
    if (*at >= text.size() || text[*at] != '>')
      std::abort();
  }
  if (auto decoded = dorv::common::decode_mergeable_segment(text)) {
    std::string escaped;
    dorv::common::push_mergeable_escaped(escaped, *decoded);
    // Escaping the decoded text and decoding it again must give the same text.
    if (dorv::common::decode_mergeable_segment(escaped) != *decoded)
      std::abort();
  }
  if (auto n = dorv::common::parse_i32_base36(text)) {
    // push_u64_base36 writes a magnitude without a sign, so the minus has to be placed first.
    std::string again = *n < 0 ? "-" : "";
    // Widened before negation because -INT32_MIN does not fit in 32 bits.
    const std::int64_t v = *n;
    dorv::common::push_u64_base36(again, static_cast<std::uint64_t>(v < 0 ? -v : v));
    // Exact equality can be asked for because the parser refuses second spellings such as "01" and
    // "-0".
    if (again != text)
      std::abort();
  }
  // The arbitrary text becomes the payload of a root name, so parse_mergeable must either refuse
  // it or return a pair that rebuilds it.
  const auto id = dorv::common::ContainerID::new_root(
      std::string(dorv::common::kMergeablePrefix) + std::string(text),
      dorv::common::ContainerType::text());
  if (auto parsed = id.parse_mergeable()) {
    // The parsed pair holds only parent and key, so the type comes from the identifier itself.
    if (dorv::common::ContainerID::new_mergeable(parsed->first, parsed->second,
                                                 id.container_type()) != id) {
      std::abort();
    }
  }
  const auto parent =
      dorv::common::ContainerID::new_root("doc", dorv::common::ContainerType::map());
  const dorv::common::DorvValue value(std::vector<std::uint8_t>(data, data + size));
  (void)dorv::common::translate_mergeable_marker_value(parent, "k", value);
  return 0;
}
