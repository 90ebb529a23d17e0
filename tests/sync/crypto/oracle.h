// The Python oracle beside this file, run with the system's Python (which
// carries Debian's argon2 and cryptography packages).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/json/json.h"

namespace tarnwick::sync::crypto::testing {

json::Json ask_oracle(const json::Json& request);

std::string hex(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> unhex(const std::string& text);

}  // namespace tarnwick::sync::crypto::testing
