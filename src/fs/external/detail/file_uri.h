// The local path of a file URI as the clipboard offers it ("text/uri-list").
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarnwick::fs::detail {

// The path of the first URI of a "text/uri-list" text (one URI per line,
// "#" lines are comments), when it is a file URI of this machine
// ("file:///p", "file://localhost/p" or "file:/p", percent-encoded); nullopt
// for anything else (no URI, another scheme or host, bad encoding).
std::optional<std::filesystem::path> first_local_file(std::string_view uri_list);

}  // namespace tarnwick::fs::detail
