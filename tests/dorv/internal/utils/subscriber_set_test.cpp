// Subscriber sets: delivery order, removal by answer and by handle, inactive
// subscribers, queueing from inside a callback, recursion, and runs of one
// key from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dorv/internal/utils/subscriber_set.h"
#include "dorv/internal/utils/subscriber_set_with_queue.h"

namespace dorv::internal {
namespace {

using Callback = std::function<bool(const std::string&)>;
using Queued = SubscriberSetWithQueue<std::monostate, std::string, Callback>;
using Plain = SubscriberSet<int, std::function<bool()>>;
// std::monostate has a single value, so all subscribers and payloads of a Queued set here fall
// under the same key.
constexpr std::monostate kKey{};

TEST(DorvSubscriberSet, EmitWithoutSubscribersCallsNothing) {
  Queued set;
  // With nobody subscribed the payload is dropped, and the emit must not create the key either,
  // which both checks below confirm.
  set.emit(kKey, "lost");
  EXPECT_TRUE(set.is_empty());
  EXPECT_FALSE(set.inner().may_include(kKey));
}

TEST(DorvSubscriberSet, CallsInAscendingIdAndRemovesOnFalse) {
  Queued set;
  std::vector<std::string> calls;
  // The returned handle has to stay in a variable even where the test never reads it, because
  // releasing it ends the subscription.
  auto a = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("a:" + p);
    return true;
  });
  auto b = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("b:" + p);
    return false;
  });
  auto c = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("c:" + p);
    return true;
  });
  set.emit(kKey, "1");
  set.emit(kKey, "2");
  // b answers false to payload 1 and is removed, yet c still gets that payload. Payload 2 then
  // reaches a and c alone.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b:1", "c:1", "a:2", "c:2"}));
}

TEST(DorvSubscriberSet, InactiveSubscriberIsSkippedAndKept) {
  Queued set;
  int calls = 0;
  ActiveFlag active = make_active_flag(false);
  auto sub = set.insert(
      kKey,
      [&](const std::string&) {
        ++calls;
        return false;
      },
      active);
  set.emit(kKey, "skipped");
  EXPECT_EQ(calls, 0);
  // The test keeps its own hold on the flag, so it can switch the subscriber on after the insert.
  // Being skipped gave it no chance to answer false, so it is still there; the next emit calls it
  // once and removes it, and the third finds nobody.
  active->store(true);
  set.emit(kKey, "called");
  set.emit(kKey, "removed before");
  EXPECT_EQ(calls, 1);
}

TEST(DorvSubscriberSet, ReleasedHandleEndsTheSubscription) {
  Queued set;
  int calls = 0;
  {
    auto sub = set.insert(kKey, [&](const std::string&) {
      ++calls;
      return true;
    });
    set.emit(kKey, "x");
  }
  set.emit(kKey, "y");
  EXPECT_EQ(calls, 1);
}

TEST(DorvSubscriberSet, KeyStaysWithAnEmptyMapAfterEveryoneLeft) {
  Queued set;
  auto sub = set.insert(kKey, [](const std::string&) { return false; });
  set.emit(kKey, "x");
  // The subscriber was removed by its answer, but its key remains with no subscribers under it. An
  // empty set therefore means that no key is stored, not that nobody is listening.
  EXPECT_FALSE(set.is_empty());
  EXPECT_TRUE(set.inner().may_include(kKey));
}

TEST(DorvSubscriberSet, PayloadEmittedInsideACallbackArrivesAfterTheDelivery) {
  Queued set;
  std::vector<std::string> calls;
  Queued* self = &set;
  auto a = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("a:" + p);
    if (p == "outer") {
      // This thread is already delivering for the key, so the nested emits queue their payloads
      // and return at once instead of calling the subscribers. That is why "a returns" is logged
      // before A or B arrives.
      self->emit(kKey, "A");
      self->emit(kKey, "B");
      calls.push_back("a returns");
    }
    return true;
  });
  auto b = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("b:" + p);
    return true;
  });
  set.emit(kKey, "outer");
  // The outer payload first reaches both subscribers. The queue is then taken from its back: B,
  // queued last, goes to a and b before A does.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:outer", "a returns", "b:outer", "a:B", "b:B", "a:A",
                                             "b:A"}));
}

TEST(DorvSubscriberSet, SubscriberAddedDuringARunWaitsForTheNextPayload) {
  Queued set;
  std::vector<std::string> calls;
  // Declared outside the callback so that the handle outlives it; a handle local to the callback
  // would end the new subscription on return.
  Subscription added;
  auto a = set.insert(kKey, [&](const std::string& p) {
    calls.push_back("a:" + p);
    if (p == "1") {
      added = set.insert(kKey, [&](const std::string& q) {
        calls.push_back("added:" + q);
        return true;
      });
    }
    return true;
  });
  set.emit(kKey, "1");
  set.emit(kKey, "2");
  // Payload 1 is delivered to a alone, although the new subscriber joined during that run. Payload
  // 2 reaches both, the older one first.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "a:2", "added:2"}));
}

TEST(DorvSubscriberSet, SubscriptionDroppedDuringARunIsGoneWhenTheRunEnds) {
  Plain set;
  int later_calls = 0;
  Subscription later;
  auto first = set.insert(1, [&] {
    // Captured by reference, because the handle is assigned after this callback is inserted. The
    // second run calls unsubscribe again on a handle already ended, and that must have no further
    // effect.
    later.unsubscribe();
    return true;
  });
  later = set.insert(1, [&] {
    ++later_calls;
    return true;
  });
  // The function given to retain receives each callback in turn, and its answer decides whether
  // that subscriber stays; here it calls the callback and passes its answer on.
  ASSERT_TRUE(set.retain(1, [](auto& cb) { return cb(); }));
  // Ended mid-run: this run still called it, the next one does not.
  EXPECT_EQ(later_calls, 1);
  ASSERT_TRUE(set.retain(1, [](auto& cb) { return cb(); }));
  EXPECT_EQ(later_calls, 1);
}

TEST(DorvSubscriberSet, RetainOnTheCallingThreadsOwnRunIsRefused) {
  Plain set;
  // The outer optional tells a nested call that never ran from one that ran and returned an error.
  std::optional<std::expected<void, SubscriptionError>> inner;
  auto sub = set.insert(7, [&] {
    EXPECT_TRUE(set.is_recursive_calling(7));
    // Waiting for the run to end would deadlock here, since this same thread is the one running
    // it; the call has to come back with an error instead.
    inner = set.retain(7, [](auto&) { return true; });
    return true;
  });
  ASSERT_TRUE(set.retain(7, [](auto& cb) { return cb(); }));
  ASSERT_TRUE(inner.has_value());
  ASSERT_FALSE(inner->has_value());
  EXPECT_STREQ(debug_name(inner->error()), "CannotEmitEventDueToRecursiveCall");
  EXPECT_FALSE(set.is_recursive_calling(7));
}

TEST(DorvSubscriberSet, RetainFromAnotherThreadWaitsForTheRun) {
  Plain set;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::vector<std::string> order;  // written by one run at a time
  auto sub = set.insert(1, [&] {
    order.push_back("run");
    return true;
  });
  std::thread first([&] {
    auto ok = set.retain(1, [&](auto& cb) {
      cb();
      entered = true;
      // Holds the run open after its callback has finished, so that the second thread can try the
      // same key in the meantime.
      while (!release) {
        std::this_thread::yield();
      }
      order.push_back("first ends");
      return true;
    });
    EXPECT_TRUE(ok);
  });
  while (!entered) {
    std::this_thread::yield();
  }
  std::thread second([&] {
    // The first thread's run is still open at this point, yet the answer is false: the question
    // concerns the calling thread's own run, not whether some run exists.
    EXPECT_FALSE(set.is_recursive_calling(1));
    auto ok = set.retain(1, [](auto& cb) { return cb(); });
    EXPECT_TRUE(ok);
  });
  // Gives the second thread time to reach retain. The expected order holds even if it is late, so
  // a slow machine cannot fail the test; it may just leave the waiting unexercised.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  release = true;
  first.join();
  second.join();
  // If the second retain did not wait, its "run" could come before "first ends".
  EXPECT_EQ(order, (std::vector<std::string>{"run", "first ends", "run"}));
}

TEST(DorvSubscriberSet, TwoThreadsNeverRunOneKeyAtOnce) {
  Queued set;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int calls = 0;  // only touched inside a run: a race here is what TSan would report
  auto sub = set.insert(kKey, [&](const std::string&) {
    // fetch_add returns the earlier value, so anything but zero means that another thread is
    // inside the callback at this moment.
    if (inside.fetch_add(1) != 0) {
      ++overlaps;
    }
    ++calls;
    // Staying inside for a while makes an overlap far more likely to show if runs were not kept
    // apart.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside.fetch_sub(1);
    return true;
  });
  constexpr int kPerThread = 20;
  auto emitter = [&] {
    for (int i = 0; i < kPerThread; ++i) {
      set.emit(kKey, "p");
    }
  };
  std::thread a(emitter);
  std::thread b(emitter);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // All 2 * 20 = 40 payloads must have been delivered by the time both threads are joined,
  // including those emitted while the other thread was running the key.
  EXPECT_EQ(calls, 2 * kPerThread);
}

TEST(DorvSubscriberSet, WeakHandleUpgradesOnlyWhileTheSetLives) {
  // The optional lets the test destroy the set at a chosen point, while the subscription and the
  // weak handle live on.
  std::optional<Queued> set(std::in_place);
  int calls = 0;
  auto sub = set->insert(kKey, [&](const std::string&) {
    ++calls;
    return true;
  });
  auto weak = set->downgrade();
  auto strong = weak.upgrade();
  ASSERT_TRUE(strong.has_value());
  strong->emit(kKey, "through the weak handle");
  EXPECT_EQ(calls, 1);
  // The upgraded handle refers to the same set and would keep it alive, so both have to go before
  // the upgrade can fail.
  strong.reset();
  set.reset();
  EXPECT_FALSE(weak.upgrade().has_value());
}

}  // namespace
}  // namespace dorv::internal
