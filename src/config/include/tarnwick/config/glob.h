// Glob patterns as the window patterns and address scopes use them: "*"
// matches any run of characters (also none), everything else itself.
#pragma once

#include <string_view>

namespace tarnwick::config {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tarnwick::config
