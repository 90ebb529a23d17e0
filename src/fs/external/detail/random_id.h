// Fresh random version-4 UUIDs, lower-case and hyphenated, for picked files.
#pragma once

#include <string>

namespace tarnwick::fs::detail {

std::string random_uuid_v4();

}  // namespace tarnwick::fs::detail
