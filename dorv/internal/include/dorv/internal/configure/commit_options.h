// `CommitOptions`: what one commit records beside its operations. The
// timestamp (seconds) and `immediate_renew` are set directly; the origin and
// the message through the two builders, which give back changed options.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorv/common/internal_string.h"

namespace dorv::internal {

class CommitOptions {
 public:
  std::optional<std::int64_t> timestamp;
  // Whether the committer opens the next transaction at once.
  bool immediate_renew = false;

  // Texts of up to 7 bytes are kept inline, longer ones interned.
  CommitOptions origin(std::string_view text) const;
  // A copy of the text in a new shared buffer, replacing any earlier message.
  CommitOptions commit_msg(std::string_view text) const;

  const std::optional<common::InternalString>& origin() const { return origin_; }
  const std::shared_ptr<const std::string>& commit_msg() const { return commit_msg_; }

 private:
  std::optional<common::InternalString> origin_;
  std::shared_ptr<const std::string> commit_msg_;
};

}  // namespace dorv::internal
