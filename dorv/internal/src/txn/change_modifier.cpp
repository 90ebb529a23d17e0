// The pre-commit change modifier and the timestamp rule.
#include "dorv/internal/txn/change_modifier.h"

#include <algorithm>

namespace dorv::internal {

void ChangeModifier::set_message(std::string_view text) {
  pending_.lock()->new_msg = std::make_shared<const std::string>(text);
}

void ChangeModifier::set_timestamp(std::int64_t timestamp) {
  pending_.lock()->new_timestamp = timestamp;
}

void ChangeModifier::modify_change(Change& change) const {
  const auto pending = pending_.lock();
  if (pending->new_msg) {
    change.commit_msg = pending->new_msg;
  }
  if (pending->new_timestamp) {
    change.timestamp = *pending->new_timestamp;
  }
}

std::int64_t commit_timestamp(std::optional<std::int64_t> explicit_timestamp, bool record_timestamp,
                              std::chrono::system_clock::time_point now, std::int64_t latest) {
  std::int64_t timestamp = 0;
  if (explicit_timestamp) {
    timestamp = *explicit_timestamp;
  } else if (record_timestamp) {
    // Whole milliseconds since the epoch, rounded to the nearest second. A
    // clock before the epoch counts as the epoch.
    const auto since_epoch =
        std::max(now.time_since_epoch(), std::chrono::system_clock::duration{});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    const double millis = static_cast<double>(seconds.count() * 1000 + nanos.count() / 1'000'000);
    timestamp = (static_cast<std::int64_t>(millis) + 500) / 1000;
  }
  return std::max(timestamp, latest);
}

}  // namespace dorv::internal
