// SearchError: the error of every search-index operation. Two kinds, each with
// a text: "unavailable" (the index cannot be reached: unknown vault, malformed
// vault id, index folder not creatable) and "failed" (SQLite reported a
// failure). Crosses the wire as {"kind", "detail"}.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "tarnwick/errors/kind_error.h"
#include "tarnwick/fs/fs_error.h"

namespace tarnwick::search {

struct SearchErrorKinds {
  enum class Kind { unavailable, failed };
  static constexpr std::string_view json_name = "SearchError";
  static constexpr std::string_view kind_names[] = {"unavailable", "failed"};
};

class SearchError : public errors::KindError<SearchErrorKinds> {
 public:
  using KindError::KindError;

  static SearchError unavailable(std::string detail) {
    return {Kind::unavailable, std::move(detail)};
  }
  static SearchError failed(std::string detail) { return {Kind::failed, std::move(detail)}; }

  // An input/output error: "unavailable" with the system's text.
  static SearchError from(const std::error_code& error);
  // A vault file error: "unavailable" with its display text.
  static SearchError from(const fs::FsError& error);
  // "unavailable" with "not a vault id: {id}".
  static SearchError not_a_vault_id(std::string_view id);
};

}  // namespace tarnwick::search
