// SearchError's conversions from other modules' errors.
#include "tarnwick/search/search_error.h"

#include "tarnwick/errors/os_error.h"

namespace tarnwick::search {

// Passes on only the error's text, not the code itself, to unavailable().
SearchError SearchError::from(const std::error_code& error) {
  return unavailable(errors::error_code_text(error));
}

SearchError SearchError::from(const fs::FsError& error) {
  return unavailable(error.display());
}

// Also goes through unavailable(), with the id copied into the message, so the view need not
// outlive the call.
SearchError SearchError::not_a_vault_id(std::string_view id) {
  return unavailable("not a vault id: " + std::string(id));
}

}  // namespace tarnwick::search
