// `SubscriberSet`: callbacks grouped by an emitter key, run by `retain`.
//
// The callbacks of one key are never run by two threads at once, and no lock
// of the set is held while they run, so a callback may emit on the same set or
// change its subscriptions. A run takes the key's subscriber map out of the
// set and leaves a running marker with the running thread's id in its place:
//   - another thread that meets the marker sleeps 10 ms and tries again, for
//     as long as the run lasts;
//   - the running thread itself meets it only from inside one of the
//     callbacks; `retain` then answers `cannot_emit_event_due_to_recursive_call`.
// Subscribers added while the key runs wait inside its marker, so the marker
// stays in place and keeps out other threads. When the run ends they join
// the taken map, subscriptions ended meanwhile (recorded as (key, id)
// pairs) leave it, and the map goes back under the key, even when empty.
//
// A subscriber is added with `insert`, under the next id of the set (ids only
// ascend), and called in ascending id. Its `active` flag is read without a
// lock: a clear flag skips the subscriber and keeps it. The `Subscription`
// handle ends it when released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "dorv/internal/sync/lock.h"

namespace dorv::internal {

using SubscriptionId = std::size_t;
using ActiveFlag = std::shared_ptr<std::atomic<bool>>;

enum class SubscriptionError { cannot_emit_event_due_to_recursive_call };

// "CannotEmitEventDueToRecursiveCall".
const char* debug_name(SubscriptionError error);

inline ActiveFlag make_active_flag(bool active = true) {
  return std::make_shared<std::atomic<bool>>(active);
}

namespace detail {
// The one-shot action that removes a subscriber from its set.
using Unsubscriber = std::function<void()>;
using UnsubscriberCell = sync::Mutex<std::optional<Unsubscriber>>;
}  // namespace detail

// The set's share of a subscription's ending action. When it goes (the
// subscriber left its set), the action is discarded without being run, so
// the user's handle has nothing left to undo.
class InnerSubscription {
 public:
  explicit InnerSubscription(detail::Unsubscriber unsubscribe)
      : cell_(std::make_shared<detail::UnsubscriberCell>(std::move(unsubscribe))) {}
  InnerSubscription(InnerSubscription&&) noexcept = default;
  InnerSubscription& operator=(InnerSubscription&&) = delete;
  ~InnerSubscription() {
    if (cell_) {
      std::optional<detail::Unsubscriber> discarded = std::exchange(*cell_->lock(), std::nullopt);
    }
  }

  std::weak_ptr<detail::UnsubscriberCell> downgrade() const { return cell_; }

 private:
  std::shared_ptr<detail::UnsubscriberCell> cell_;
};

// The user's handle on one subscription: releasing it (or `unsubscribe`)
// ends the subscription; a subscription already gone leaves nothing to do.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::weak_ptr<detail::UnsubscriberCell> cell) : cell_(std::move(cell)) {}
  Subscription(Subscription&& other) noexcept : cell_(std::exchange(other.cell_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      unsubscribe();
      cell_ = std::exchange(other.cell_, {});
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { unsubscribe(); }

  void unsubscribe();

 private:
  std::weak_ptr<detail::UnsubscriberCell> cell_;
};

template <class Callback>
struct Subscriber {
  ActiveFlag active;
  Callback callback;
  InnerSubscription subscription;
};

template <class K, class Callback>
struct SubscriberSetState {
  using Map = std::map<SubscriptionId, Subscriber<Callback>>;
  struct Running {
    std::thread::id thread;
    // Subscribers added during the run.
    Map added;
  };

  std::map<K, std::variant<Map, Running>> subscribers;
  std::set<std::pair<K, SubscriptionId>> dropped_subscribers;
  SubscriptionId next_id = 0;
};

template <class K, class Callback>
class SubscriberSet {
 public:
  using State = SubscriberSetState<K, Callback>;
  using Map = typename State::Map;
  using Running = typename State::Running;
  using Shared = sync::Mutex<State>;

  SubscriberSet() : state_(std::make_shared<Shared>()) {}
  explicit SubscriberSet(std::shared_ptr<Shared> state) : state_(std::move(state)) {}
  const std::shared_ptr<Shared>& shared() const { return state_; }

  // Adds a subscriber under the next id; it is called while `active` is set.
  Subscription insert(K key, Callback callback, ActiveFlag active = make_active_flag()) {
    std::weak_ptr<sync::Mutex<State>> weak = state_;
    auto state = state_->lock();
    const SubscriptionId id = state->next_id++;
    InnerSubscription inner([weak, key, id] { remove_or_record(weak, key, id); });
    Subscription handle(inner.downgrade());
    auto& entry = state->subscribers[key];
    if (Map* map = std::get_if<Map>(&entry)) {
      map->emplace(id,
                   Subscriber<Callback>{std::move(active), std::move(callback), std::move(inner)});
    } else {
      std::get<Running>(entry).added.emplace(
          id, Subscriber<Callback>{std::move(active), std::move(callback), std::move(inner)});
    }
    return handle;
  }

  bool is_empty() const { return state_->lock()->subscribers.empty(); }
  bool may_include(const K& key) const { return state_->lock()->subscribers.contains(key); }
  bool is_recursive_calling(const K& key) const {
    auto state = state_->lock();
    auto it = state->subscribers.find(key);
    if (it == state->subscribers.end()) {
      return false;
    }
    const Running* running = std::get_if<Running>(&it->second);
    return running && running->thread == std::this_thread::get_id();
  }

  // Calls f(callback) for every active subscriber of the key in ascending
  // id; a subscriber for which f answers false is removed.
  template <class F>
  std::expected<void, SubscriptionError> retain(const K& key, F&& f) {
    std::optional<Map> taken;
    while (!taken) {
      {
        auto state = state_->lock();
        auto it = state->subscribers.find(key);
        if (it == state->subscribers.end()) {
          return {};
        }
        if (Map* map = std::get_if<Map>(&it->second)) {
          taken = std::move(*map);
          it->second = Running{std::this_thread::get_id(), {}};
          break;
        }
        if (std::get<Running>(it->second).thread == std::this_thread::get_id()) {
          return std::unexpected(SubscriptionError::cannot_emit_event_due_to_recursive_call);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    for (auto it = taken->begin(); it != taken->end();) {
      Subscriber<Callback>& subscriber = it->second;
      if (!subscriber.active->load(std::memory_order_acquire) || f(subscriber.callback)) {
        ++it;
      } else {
        it = taken->erase(it);
      }
    }

    // What leaves the map goes after the lock is released: a subscriber's
    // callback may own anything.
    Map leaving;
    {
      auto state = state_->lock();
      auto it = state->subscribers.find(key);
      if (Running* running = std::get_if<Running>(&it->second)) {
        for (auto& [id, subscriber] : running->added) {
          if (auto replaced = taken->extract(id)) {
            leaving.insert(std::move(replaced));
          }
          taken->emplace(id, std::move(subscriber));
        }
      }
      state->subscribers.erase(it);
      auto dropped = std::move(state->dropped_subscribers);
      state->dropped_subscribers.clear();
      for (auto& pair : dropped) {
        if (pair.first == key) {
          if (auto node = taken->extract(pair.second)) {
            leaving.insert(std::move(node));
          }
        } else {
          state->dropped_subscribers.insert(pair);
        }
      }
      state->subscribers.emplace(key, std::move(*taken));
    }
    return {};
  }

 private:
  static void remove_or_record(const std::weak_ptr<sync::Mutex<State>>& weak, const K& key,
                               SubscriptionId id) {
    std::shared_ptr<sync::Mutex<State>> shared = weak.lock();
    if (!shared) {
      return;
    }
    std::optional<Subscriber<Callback>> leaving;
    auto state = shared->lock();
    auto it = state->subscribers.find(key);
    if (it == state->subscribers.end()) {
      return;
    }
    if (Map* map = std::get_if<Map>(&it->second)) {
      if (auto node = map->extract(id)) {
        leaving.emplace(std::move(node.mapped()));
      }
    } else if (auto node = std::get<Running>(it->second).added.extract(id)) {
      leaving.emplace(std::move(node.mapped()));
    } else {
      state->dropped_subscribers.emplace(key, id);
    }
  }

  std::shared_ptr<sync::Mutex<State>> state_;
};

}  // namespace dorv::internal
