// What a commit shows its pre-commit subscribers, and the record through
// which they may change the change's message and timestamp before it is
// stored. The commit's timestamp rule is here too.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorv/internal/change/change.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal {

class ChangeModifier {
 public:
  void set_message(std::string_view text);
  void set_timestamp(std::int64_t timestamp);
  // A pending message or timestamp replaces the change's.
  void modify_change(Change& change) const;

 private:
  struct Pending {
    CommitMessage new_msg;
    std::optional<std::int64_t> new_timestamp;
  };
  mutable sync::Mutex<Pending> pending_;
};

struct PreCommitCallbackPayload {
  ChangeMeta change_meta;
  std::string origin;
  std::shared_ptr<ChangeModifier> modifier;
};

struct FirstCommitFromPeerPayload {
  common::PeerID peer = 0;
};

// The timestamp of a commit, in seconds: the explicit one when given, else
// the clock rounded to the nearest second when timestamps are recorded, else
// 0; never before `latest` (the greatest timestamp of the dependencies).
std::int64_t commit_timestamp(std::optional<std::int64_t> explicit_timestamp, bool record_timestamp,
                              std::chrono::system_clock::time_point now, std::int64_t latest);

}  // namespace dorv::internal
