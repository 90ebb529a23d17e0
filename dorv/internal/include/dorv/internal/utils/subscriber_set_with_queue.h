// `SubscriberSetWithQueue`: a subscriber set whose callbacks take a payload
// and answer whether they stay subscribed, with a queue for payloads emitted
// from inside a running callback of the same key.
//
// `emit` never fails. A payload that meets the calling thread's own run of
// its key is queued under the key; the run, once its delivery is complete,
// takes the queued payloads over and delivers them. The emission's pending
// payloads form a stack: payloads queued during one delivery arrive after
// it, the most recently queued first. The queue has a mutex of its own,
// never held together with the set's.
//
// `WeakSubscriberSetWithQueue` holds both parts weakly, for holders that must
// not keep the set alive.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dorv/internal/sync/lock.h"
#include "dorv/internal/utils/subscriber_set.h"

namespace dorv::internal {

namespace detail {

// A stack whose first element lives inside it.
template <class P>
class PendingPayloads {
 public:
  explicit PendingPayloads(P first) : first_(std::move(first)) {}
  bool empty() const { return !first_ && rest_.empty(); }
  void push(P payload) {
    if (!first_ && rest_.empty()) {
      first_.emplace(std::move(payload));
    } else {
      rest_.push_back(std::move(payload));
    }
  }
  // Requires !empty().
  P pop() {
    if (!rest_.empty()) {
      P payload = std::move(rest_.back());
      rest_.pop_back();
      return payload;
    }
    P payload = std::move(*first_);
    first_.reset();
    return payload;
  }

 private:
  std::optional<P> first_;
  std::vector<P> rest_;
};

}  // namespace detail

template <class K, class P, class Callback>
class WeakSubscriberSetWithQueue;

template <class K, class P, class Callback>
class SubscriberSetWithQueue {
 public:
  using Set = SubscriberSet<K, Callback>;
  using Queue = sync::Mutex<std::map<K, std::vector<P>>>;

  SubscriberSetWithQueue() : queue_(std::make_shared<Queue>()) {}

  Subscription insert(K key, Callback callback, ActiveFlag active = make_active_flag()) {
    return set_.insert(std::move(key), std::move(callback), std::move(active));
  }
  const Set& inner() const { return set_; }
  bool is_empty() const { return set_.is_empty(); }

  void emit(const K& key, P payload) {
    detail::PendingPayloads<P> pending(std::move(payload));
    while (!pending.empty()) {
      P current = pending.pop();
      auto delivered =
          set_.retain(key, [&current](Callback& callback) { return callback(current); });
      if (!delivered) {
        auto queue = queue_->lock();
        (*queue)[key].push_back(std::move(current));
        continue;
      }
      std::optional<std::vector<P>> queued;
      {
        auto queue = queue_->lock();
        if (auto node = queue->extract(key)) {
          queued.emplace(std::move(node.mapped()));
        }
      }
      if (queued) {
        for (P& p : *queued) {
          pending.push(std::move(p));
        }
      }
    }
  }

  WeakSubscriberSetWithQueue<K, P, Callback> downgrade() const;

 private:
  friend class WeakSubscriberSetWithQueue<K, P, Callback>;
  SubscriberSetWithQueue(Set set, std::shared_ptr<Queue> queue)
      : set_(std::move(set)), queue_(std::move(queue)) {}

  Set set_;
  std::shared_ptr<Queue> queue_;
};

template <class K, class P, class Callback>
class WeakSubscriberSetWithQueue {
 public:
  using Strong = SubscriberSetWithQueue<K, P, Callback>;

  // None when either part is gone.
  std::optional<Strong> upgrade() const {
    auto state = state_.lock();
    auto queue = queue_.lock();
    if (!state || !queue) {
      return std::nullopt;
    }
    return Strong(typename Strong::Set(std::move(state)), std::move(queue));
  }

 private:
  friend class SubscriberSetWithQueue<K, P, Callback>;
  std::weak_ptr<typename Strong::Set::Shared> state_;
  std::weak_ptr<typename Strong::Queue> queue_;
};

template <class K, class P, class Callback>
WeakSubscriberSetWithQueue<K, P, Callback> SubscriberSetWithQueue<K, P, Callback>::downgrade()
    const {
  WeakSubscriberSetWithQueue<K, P, Callback> weak;
  weak.state_ = set_.shared();
  weak.queue_ = queue_;
  return weak;
}

}  // namespace dorv::internal
