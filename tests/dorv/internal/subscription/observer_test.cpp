// The observer: targets by ancestry, order of delivery, queueing of emissions
// from inside a callback; events fed by the test.
#include "dorv/internal/subscription/observer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dorv::internal {
namespace {

using common::ContainerID;
using common::ContainerType;

// A map root "m" holding a text, and a list root "l".
struct Fixture {
  // Members are initialised in declaration order, so the arena has to come first: the observer is
  // built on it and the three registrations below go through it.
  SharedArena arena;
  Observer observer{arena};
  ContainerIdx map = arena.register_container(ContainerID::new_root("m", ContainerType::map()));
  ContainerIdx text =
      arena.register_container(ContainerID::new_normal({7, 0}, ContainerType::text()));
  ContainerIdx list = arena.register_container(ContainerID::new_root("l", ContainerType::list()));

  Fixture() {
    // The text's id names no container it sits in, so this link is what makes it a child of the
    // map. Without it a diff on the text would not reach a subscriber of the map, and several
    // tests below rely on that route. The list stays apart from both.
    arena.with_containers_mut([&](ArenaContainers& table) {
      table.set_parent(text, map);
      return 0;
    });
  }

  // A diff with one empty text delta per container, told apart by position.
  static DocDiff doc_diff(std::vector<ContainerIdx> containers, std::string origin = "") {
    // The entries keep the order and number of the given indices, with nothing sorted or joined,
    // so a test can check that delivery keeps that order too. An empty vector gives a diff that
    // touches no container.
    DocDiff d;
    d.origin = common::InternalString(origin);
    for (ContainerIdx idx : containers) {
      d.diff.push_back(ContainerDiff{idx, TextDiff{}});
    }
    return d;
  }
};

// One delivery, copied out of the event into plain values so that it can be checked after the
// callback has returned. An empty target stands for a whole-document delivery.
struct Seen {
  std::string who;
  std::optional<ContainerID> target;
  std::vector<ContainerIdx> containers;
  std::string origin;
};

// The callback keeps a reference to the vector but its own copy of the name, so the vector must
// outlive each delivery. The pointer list in the event is walked in order, which lets the tests
// compare the order of containers as well as the set.
EventCallback recorder(std::vector<Seen>& seen, std::string who) {
  return std::make_shared<const std::function<void(const DiffEvent&)>>(
      [&seen, who](const DiffEvent& e) {
        Seen s{who, e.current_target, {}, std::string(e.doc.origin.as_str())};
        for (const ContainerDiff* d : e.events) {
          s.containers.push_back(d->idx);
        }
        seen.push_back(std::move(s));
      });
}

EventCallback callback(std::function<void(const DiffEvent&)> f) {
  return std::make_shared<const std::function<void(const DiffEvent&)>>(std::move(f));
}

TEST(DorvObserver, WithoutSubscribersNothingIsCalled) {
  Fixture f;
  // The diff is not empty, so the call does have containers to look up; it must simply find no one
  // to tell.
  f.observer.emit(Fixture::doc_diff({f.map, f.text}));
  EXPECT_TRUE(f.observer.subscribers().is_empty());
}

TEST(DorvObserver, ContainerSubscribersComeBeforeWholeDocumentOnes) {
  Fixture f;
  std::vector<Seen> seen;
  // The whole-document subscriber is registered first on purpose: it is still called last below,
  // which shows that the kind of subscription decides the order and not the time of subscribing.
  auto root = f.observer.subscribe_root(recorder(seen, "root"));
  auto map = f.observer.subscribe(f.map, recorder(seen, "map"));
  auto list = f.observer.subscribe(f.list, recorder(seen, "list"));
  // The text stands before its parent here. The map's subscriber must get both entries in one
  // call, text first, rather than one call per container.
  f.observer.emit(Fixture::doc_diff({f.text, f.map}));

  // The list is touched by nothing; the map gets its own diff and its
  // text's, in DocDiff order, with its id as the target.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].who, "map");
  EXPECT_EQ(seen[0].target, ContainerID::new_root("m", ContainerType::map()));
  EXPECT_EQ(seen[0].containers, (std::vector<ContainerIdx>{f.text, f.map}));
  EXPECT_EQ(seen[1].who, "root");
  EXPECT_EQ(seen[1].target, std::nullopt);
  EXPECT_EQ(seen[1].containers, (std::vector<ContainerIdx>{f.text, f.map}));
}

TEST(DorvObserver, AnEmptyDocDiffReachesOnlyWholeDocumentSubscribers) {
  Fixture f;
  std::vector<Seen> seen;
  // The map's subscription is there to stay silent: with no container in the diff there is no
  // ancestry to follow up to it.
  auto map = f.observer.subscribe(f.map, recorder(seen, "map"));
  auto root = f.observer.subscribe_root(recorder(seen, "root"));
  f.observer.emit(Fixture::doc_diff({}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].who, "root");
  EXPECT_TRUE(seen[0].containers.empty());
}

TEST(DorvObserver, WholeDocumentSubscribersInAscendingIdAndEndedOnesLeave) {
  Fixture f;
  std::vector<Seen> seen;
  auto a = f.observer.subscribe_root(recorder(seen, "a"));
  auto b = f.observer.subscribe_root(recorder(seen, "b"));
  auto c = f.observer.subscribe_root(recorder(seen, "c"));
  f.observer.emit(Fixture::doc_diff({f.list}));
  // Ending the middle subscription between two equal emissions gives three calls and then two. The
  // remaining ones keep their order, so the log reads a, b, c, a, c.
  b.unsubscribe();
  f.observer.emit(Fixture::doc_diff({f.list}));
  std::vector<std::string> order;
  for (const Seen& s : seen) {
    order.push_back(s.who);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST(DorvObserver, EmitInsideAWholeDocumentCallbackIsQueuedNotNested) {
  Fixture f;
  std::vector<std::string> log;
  // Counts the callbacks currently on the stack. A nested delivery would log depth 1 and put its
  // "begin" before "end outer"; queued ones start again at depth 0.
  int depth = 0;
  auto root = f.observer.subscribe_root(callback([&](const DiffEvent& e) {
    const std::string origin(e.doc.origin.as_str());
    log.push_back("begin " + origin + " at depth " + std::to_string(depth));
    ++depth;
    // Only the outer delivery emits. Without this check the queued diffs, which come back to this
    // same callback, would emit again without end.
    if (origin == "outer") {
      // Two diffs queued during one delivery arrive first in first out.
      f.observer.emit(Fixture::doc_diff({f.list}, "first"));
      f.observer.emit(Fixture::doc_diff({f.list}, "second"));
    }
    --depth;
    log.push_back("end " + origin);
  }));
  f.observer.emit(Fixture::doc_diff({f.list}, "outer"));
  EXPECT_EQ(log, (std::vector<std::string>{"begin outer at depth 0", "end outer",
                                           "begin first at depth 0", "end first",
                                           "begin second at depth 0", "end second"}));
}

TEST(DorvObserver, EmitInsideAContainerCallbackIsNestedUnlessItInvolvesARunningKey) {
  Fixture f;
  std::vector<std::string> log;
  // This callback emits twice while its own key is running, and the two emissions must be treated
  // differently. The first concerns only the text and its parent map, so it runs inside this call;
  // the second concerns the list and has to wait. The origin check keeps the queued delivery from
  // emitting again.
  auto list = f.observer.subscribe(f.list, callback([&](const DiffEvent& e) {
                                     const std::string origin(e.doc.origin.as_str());
                                     log.push_back("list " + origin);
                                     if (origin == "outer") {
                                       // The map's key is not running: delivered at once, inside
                                       // this call.
                                       f.observer.emit(Fixture::doc_diff({f.text}, "nested"));
                                       // The list's own key is running: queued until the outer
                                       // delivery ends.
                                       f.observer.emit(Fixture::doc_diff({f.list}, "queued"));
                                     }
                                     log.push_back("list done " + origin);
                                   }));
  // Subscribed to the map but reached through a diff on the text, so the nested case also goes
  // through the ancestry lookup.
  auto map = f.observer.subscribe(f.map, callback([&](const DiffEvent& e) {
                                    log.push_back("map " + std::string(e.doc.origin.as_str()));
                                  }));
  f.observer.emit(Fixture::doc_diff({f.list}, "outer"));
  // "map nested" between the two outer list lines proves delivery inside the call. "list queued"
  // after "list done outer" proves the wait, though both emissions were made before the outer
  // callback ended.
  EXPECT_EQ(log, (std::vector<std::string>{"list outer", "map nested", "list done outer",
                                           "list queued", "list done queued"}));
}

// Two threads emitting to one subscriber: its callback never runs twice at
// once, and every diff arrives.
TEST(DorvObserver, TwoThreadsNeverRunOneKeysCallbacksAtOnce) {
  Fixture f;
  std::atomic<int> running{0};
  std::atomic<int> calls{0};
  std::atomic<bool> overlapped{false};
  auto map = f.observer.subscribe(f.map, callback([&](const DiffEvent&) {
                                    // fetch_add answers the value before the addition, so anything
                                    // but 0 means another call is still inside the callback. The
                                    // flag is only ever set, so one overlap is enough to fail the
                                    // test.
                                    if (running.fetch_add(1) != 0) {
                                      overlapped = true;
                                    }
                                    // Staying inside for a millisecond gives the other thread time
                                    // to emit during the call, so that the two threads really
                                    // meet.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                    running.fetch_sub(1);
                                    calls.fetch_add(1);
                                  }));
  // Both threads send diffs on the text, and so compete for the single key of its parent map.
  auto emit_many = [&] {
    for (int i = 0; i < 20; ++i) {
      f.observer.emit(Fixture::doc_diff({f.text}));
    }
  };
  std::thread a(emit_many);
  std::thread b(emit_many);
  // Both threads must be done before the checks. A diff queued because the other thread was
  // delivering has to be handed over by then too, or the count falls short of 2 * 20 = 40.
  a.join();
  b.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(calls.load(), 40);
}

}  // namespace
}  // namespace dorv::internal
