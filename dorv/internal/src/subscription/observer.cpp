// Event delivery: targets by ancestor walk, the queue for emissions from
// inside a running callback.
#include "dorv/internal/subscription/observer.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "dorv/base/panic.h"

namespace dorv::internal {

namespace {

// Both kinds of delivery end here: a container's subscribers are found under its index, root
// subscribers under an empty key. The callback passed to retain returns true each time, so a
// delivery by itself unsubscribes nobody.
void deliver(EventSubscriberSet& set, const EventKey& key, const DiffEvent& event) {
  auto delivered = set.retain(key, [&event](const EventCallback& callback) {
    (*callback)(event);
    return true;
  });
  if (!delivered) {
    // The recursion check before delivery rules this out.
    base::panic(std::string("observer delivery: ") + debug_name(delivered.error()));
  }
}

}  // namespace

Subscription Observer::subscribe(ContainerIdx container, EventCallback callback) {
  return inner_.subscribers.insert(container, std::move(callback));
}

Subscription Observer::subscribe_root(EventCallback callback) {
  return inner_.subscribers.insert(std::nullopt, std::move(callback));
}

// Returns true once the diff is delivered and false when it was put in the queue instead.
bool Observer::emit_inner(DocDiff doc_diff) {
  EventSubscriberSet& set = inner_.subscribers;
  std::unordered_map<ContainerIdx, std::vector<const ContainerDiff*>, ContainerIdxHash> targets;
  for (const ContainerDiff& container_diff : doc_diff.diff) {
    // One change can land under several keys, its own container and ancestors of it, so a
    // subscriber on a parent also gets changes made in its children.
    arena_.with_ancestors(container_diff.idx, [&](ContainerIdx idx) {
      if (set.may_include(idx)) {
        targets[idx].push_back(&container_diff);
      }
    });
  }

  // The root key and each target are checked before the first delivery. The diff is thus either
  // delivered as a whole or queued as a whole, never split between the two.
  bool recursive = set.is_recursive_calling(std::nullopt);
  for (auto it = targets.begin(); !recursive && it != targets.end(); ++it) {
    recursive = set.is_recursive_calling(it->first);
  }
  if (recursive) {
    // The targets hold pointers into doc_diff, so they are dropped before it is moved into the
    // queue.
    targets.clear();
    inner_.queue->lock()->push_back(std::move(doc_diff));
    return false;
  }

  for (const auto& [idx, events] : targets) {
    std::optional<common::ContainerID> id = arena_.get_container_id(idx);
    if (!id) {
      base::panic("observer: " + to_debug_string(idx) + " has no container id in the arena");
    }
    deliver(set, idx, DiffEvent{std::move(id), events, doc_diff});
  }

  std::vector<const ContainerDiff*> all;
  all.reserve(doc_diff.diff.size());
  for (const ContainerDiff& container_diff : doc_diff.diff) {
    all.push_back(&container_diff);
  }
  deliver(set, std::nullopt, DiffEvent{std::nullopt, all, doc_diff});
  return true;
}

void Observer::emit(DocDiff doc_diff) {
  if (!emit_inner(std::move(doc_diff))) {
    return;
  }
  while (true) {
    std::optional<DocDiff> next;
    {
      // The lock covers only the pop. emit_inner runs callbacks, and a callback that emits again
      // may have to lock this same queue to push its diff.
      auto queue = inner_.queue->lock();
      if (queue->empty()) {
        return;
      }
      next.emplace(std::move(queue->front()));
      queue->pop_front();
    }
    emit_inner(std::move(*next));
  }
}

}  // namespace dorv::internal
