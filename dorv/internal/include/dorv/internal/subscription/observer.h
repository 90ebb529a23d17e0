// `Observer`: hands each `DocDiff` of a document to its event subscribers.
// A subscriber of the whole document gets every container diff; a subscriber
// of one container gets the diffs of that container and of every container
// below it, found through the arena's ancestor walk. Container subscribers
// are called first (container by container, in no particular order), then
// the whole-document ones, each in ascending subscription id.
//
// An emission from inside an event callback that involves a key the same
// thread is running (the whole document, or one of its collected containers)
// is queued and delivered, first in first out, once the running delivery is
// done. Callbacks run with no lock of the observer, the set or the arena
// held.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/internal/arena/container_idx.h"
#include "dorv/internal/arena/shared_arena.h"
#include "dorv/internal/event/doc_diff.h"
#include "dorv/internal/sync/lock.h"
#include "dorv/internal/utils/subscriber_set.h"

namespace dorv::internal {

// What one event callback is shown, borrowed for the duration of the call.
struct DiffEvent {
  // The subscribed container; none for a whole-document subscriber.
  std::optional<common::ContainerID> current_target;
  // The diffs this subscriber receives, in the order the DocDiff lists them.
  const std::vector<const ContainerDiff*>& events;
  const DocDiff& doc;
};

using EventCallback = std::shared_ptr<const std::function<void(const DiffEvent&)>>;
// None: the whole document.
using EventKey = std::optional<ContainerIdx>;
using EventSubscriberSet = SubscriberSet<EventKey, EventCallback>;

struct ObserverInner {
  EventSubscriberSet subscribers;
  std::shared_ptr<sync::Mutex<std::deque<DocDiff>>> queue =
      std::make_shared<sync::Mutex<std::deque<DocDiff>>>();
};

class Observer {
 public:
  explicit Observer(SharedArena arena) : arena_(std::move(arena)) {}

  Subscription subscribe(ContainerIdx container, EventCallback callback);
  Subscription subscribe_root(EventCallback callback);

  // Delivers the diff, then whatever was queued meanwhile.
  void emit(DocDiff doc_diff);
  // Delivers one diff, or queues it when a key it involves is being run by
  // the calling thread; true when delivered.
  bool emit_inner(DocDiff doc_diff);

  const EventSubscriberSet& subscribers() const { return inner_.subscribers; }

 private:
  ObserverInner inner_;
  SharedArena arena_;
};

}  // namespace dorv::internal
