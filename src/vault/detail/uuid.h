// Random version-4 UUIDs in lower-case hyphenated form, for new vault ids.
#pragma once

#include <string>

namespace tarnwick::vault::detail {

std::string random_uuid_v4();

}  // namespace tarnwick::vault::detail
