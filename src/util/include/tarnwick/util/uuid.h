// Random version-4 UUIDs in lower-case hyphenated form, for new vault ids,
// opened-file ids and picked-file ids.
#pragma once

#include <string>

namespace tarnwick::util {

std::string random_uuid_v4();

}  // namespace tarnwick::util
