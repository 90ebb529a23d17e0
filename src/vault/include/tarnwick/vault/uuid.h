// Random version-4 UUIDs in lower-case hyphenated form, for new vault ids and
// opened-file ids.
#pragma once

#include <string>

namespace tarnwick::vault {

std::string random_uuid_v4();

}  // namespace tarnwick::vault
