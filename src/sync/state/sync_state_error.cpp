// SyncStateError's conversion from system errors.
#include "tarnwick/sync/state/sync_state_error.h"

#include "tarnwick/errors/os_error.h"

namespace tarnwick::sync::state_store {

// Both conversions turn a system failure into its text and wrap that with io, so the number or
// code itself is not kept apart.
SyncStateError SyncStateError::from_errno(int error_number) {
  return io(errors::os_error_text(error_number));
}

SyncStateError SyncStateError::from(const std::error_code& error) {
  return io(errors::error_code_text(error));
}

}  // namespace tarnwick::sync::state_store
