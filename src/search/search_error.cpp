// SearchError's JSON form and its conversions from other modules' errors.
#include "tarnwick/search/search_error.h"

namespace tarnwick::search {

std::string_view kind_name(SearchError::Kind kind) {
  return kind == SearchError::Kind::unavailable ? "unavailable" : "failed";
}

SearchError SearchError::from(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return unavailable(fs::os_error_text(error.value()));
  return unavailable(error.message());
}

SearchError SearchError::from(const fs::FsError& error) {
  return unavailable(error.display());
}

SearchError SearchError::not_a_vault_id(std::string_view id) {
  return unavailable("not a vault id: " + std::string(id));
}

json::Json SearchError::to_json() const {
  json::Json object = json::Json::object();
  object["kind"] = kind_name(kind_);
  object["detail"] = detail_;
  return object;
}

}  // namespace tarnwick::search
