// The ending of a subscription by its user's handle.
#include "dorv/internal/utils/subscriber_set.h"

namespace dorv::internal {

const char* debug_name(SubscriptionError error) {
  switch (error) {
    case SubscriptionError::cannot_emit_event_due_to_recursive_call:
      return "CannotEmitEventDueToRecursiveCall";
  }
  return "CannotEmitEventDueToRecursiveCall";
}

void Subscription::unsubscribe() {
  std::shared_ptr<detail::UnsubscriberCell> cell = std::exchange(cell_, {}).lock();
  if (!cell) {
    return;
  }
  // The action runs without the cell's lock: it takes the set's lock, under
  // which the subscriber's share of the cell may be released.
  std::optional<detail::Unsubscriber> action = std::exchange(*cell->lock(), std::nullopt);
  if (action) {
    (*action)();
  }
}

}  // namespace dorv::internal
