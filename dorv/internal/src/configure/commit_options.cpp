// The builders of CommitOptions.
#include "dorv/internal/configure/commit_options.h"

namespace dorv::internal {

// Changes a copy, so calls can be chained and the options they start from stay as they were.
CommitOptions CommitOptions::origin(std::string_view text) const {
  CommitOptions changed = *this;
  changed.origin_ = common::InternalString(text);
  return changed;
}

CommitOptions CommitOptions::commit_msg(std::string_view text) const {
  CommitOptions changed = *this;
  changed.commit_msg_ = std::make_shared<const std::string>(text);
  return changed;
}

}  // namespace dorv::internal
