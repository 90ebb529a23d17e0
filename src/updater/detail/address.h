// Which addresses the updater fetches from.
#pragma once

#include <expected>
#include <string>

namespace tarnwick::updater::detail {

// An https address, or a plain http one to this machine (a local service, as
// the tests run). Otherwise the reason, naming the address.
std::expected<void, std::string> allowed_address(const std::string& address);

}  // namespace tarnwick::updater::detail
