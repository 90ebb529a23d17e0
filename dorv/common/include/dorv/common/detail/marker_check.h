// The check value of mergeable-container markers, for tests that build one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dorv/bytes/bytes.h"
#include "dorv/common/container_id.h"

namespace dorv::common::detail {

// The 24-byte ASCII label that opens the checked bytes of every marker.
inline constexpr std::string_view kMergeableMarkerLabel = "dorv-mergeable-marker/v1";
static_assert(kMergeableMarkerLabel.size() == 24);

std::uint32_t crc32_ieee(bytes::ByteView bytes);
std::uint32_t mergeable_marker_crc(const ContainerID& parent, std::string_view key,
                                   std::uint8_t type_code);

}  // namespace dorv::common::detail
