// Test probes into the process-wide interned-string set.
#pragma once

#include <cstddef>
#include <string_view>

namespace dorv::common::detail {

std::size_t interned_string_count();
bool is_interned(std::string_view text);
std::size_t string_set_sweep_threshold();
std::size_t string_set_capacity();

}  // namespace dorv::common::detail
