// SyncStateError's JSON form and conversion from system errors.
#include "tarnwick/sync/state/sync_state_error.h"

#include "tarnwick/fs/fs_error.h"

namespace tarnwick::sync::state_store {

std::string_view kind_name(SyncStateError::Kind kind) {
  return kind == SyncStateError::Kind::invalid_id ? "invalidId" : "io";
}

SyncStateError SyncStateError::from_errno(int error_number) {
  return io(fs::os_error_text(error_number));
}

SyncStateError SyncStateError::from(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return from_errno(error.value());
  return io(error.message());
}

json::Json SyncStateError::to_json() const {
  json::Json object = json::Json::object();
  object["kind"] = kind_name(kind_);
  object["detail"] = detail_;
  return object;
}

}  // namespace tarnwick::sync::state_store
