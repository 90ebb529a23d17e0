// The lock wrappers: access through guards, poisoning by a holder that
// unwinds, the stop texts, the try-lock probe and the named mutex.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dorv/internal/sync/dorv_mutex.h"
#include "dorv/internal/sync/lock.h"

namespace dorv::internal::sync {
namespace {

// Runs f while the guard `take` answers is held, leaving through an exception.
template <class Take>
void unwind_while_holding(Take take) {
  try {
    // The guard is taken inside the try block, so it is destroyed while the exception is on its
    // way to the handler. That is what the lock must tell apart from a plain release; a guard
    // taken by the caller would outlive the exception.
    auto guard = take();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
}

TEST(DorvSyncLock, GuardsGiveTheValue) {
  Mutex<std::vector<int>> numbers(std::vector<int>{1, 2});
  // The temporary guard lives until the end of the full statement, which releases the mutex before
  // the next line locks it again.
  numbers.lock()->push_back(3);
  EXPECT_EQ(*numbers.lock(), (std::vector<int>{1, 2, 3}));

  RwLock<std::string> text("a");
  *text.write() += "b";
  EXPECT_EQ(*text.read(), "ab");
  // Readers share the lock.
  const auto first = text.read();
  // Taken by the same thread while the first read guard is still alive; if readers shut each other
  // out, the test would hang here.
  const auto second = text.read();
  EXPECT_EQ(*first, *second);
}

TEST(DorvSyncLock, IsLockedProbesWithoutWaiting) {
  Mutex<int> slot(0);
  EXPECT_FALSE(slot.is_locked());
  EXPECT_FALSE(slot.is_locked()) << "the probe leaves a free mutex free";
  *slot.lock() = 1;

  // Two signals fix the order between the threads: `held` tells the test that the guard is taken,
  // and `release` keeps the holder from dropping it until the probe has been made.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    auto guard = slot.lock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Answered while the holder is still waiting, so a probe that blocked would never let the test
  // reach the release below.
  EXPECT_TRUE(slot.is_locked());
  release.set_value();
  // The guard goes away when the holder's function returns, after the signal, so only the join
  // makes sure that the next probe finds the mutex free.
  holder.join();
  EXPECT_FALSE(slot.is_locked());
  EXPECT_EQ(*slot.lock(), 1);
}

TEST(DorvSyncLock, AReaderThatUnwindsDoesNotPoison) {
  RwLock<int> value(4);
  // A reader cannot leave a half-made change behind, so both kinds of access must still work after
  // it unwinds.
  unwind_while_holding([&] { return value.read(); });
  EXPECT_EQ(*value.read(), 4);
  EXPECT_EQ(*value.write(), 4);
}

TEST(DorvSyncLock, AGuardMovedOutOfItsScopeDoesNotPoison) {
  Mutex<int> value(1);
  auto take = [&] { return value.lock(); };
  {
    // The guard leaves the lambda that took the lock and is dropped at the end of this block, with
    // no exception in flight.
    auto guard = take();
    *guard = 2;
  }
  // This also rules out poisoning, since a poisoned mutex would answer true.
  EXPECT_FALSE(value.is_locked());
  EXPECT_EQ(*value.lock(), 2);
}

// The name becomes the suffix of the test's name, and the message is the word expected after
// "poisoned " in the output.
struct PoisonCase {
  const char* name;
  std::function<void()> poison_then_lock;
  const char* message;
};

class DorvSyncPoisonDeathTest : public ::testing::TestWithParam<PoisonCase> {};

TEST_P(DorvSyncPoisonDeathTest, StopsWithTheLocksKind) {
  // In this style the child process runs the test binary again from the start instead of going on
  // from a fork, which suits a program that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child alone, so poisoning and locking both happen there. The text is
  // matched as a pattern anywhere in the child's error output, for example "poisoned rwlock".
  EXPECT_DEATH(GetParam().poison_then_lock(), std::string("poisoned ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DorvSyncPoisonDeathTest,
    ::testing::Values(PoisonCase{"Mutex",
                                 [] {
                                   Mutex<int> m(0);
                                   unwind_while_holding([&] { return m.lock(); });
                                   m.lock();
                                 },
                                 "mutex"},
                      PoisonCase{"MutexWithKind",
                                 [] {
                                   Mutex<int> m(0);
                                   unwind_while_holding([&] { return m.lock(); });
                                   // The same plain mutex as in the case before, but the stop text
                                   // takes the kind given by the caller in place of "mutex".
                                   m.lock_with_kind("DorvMutex");
                                 },
                                 "DorvMutex"},
                      PoisonCase{"RwLockRead",
                                 [] {
                                   RwLock<int> l(0);
                                   // Both rwlock cases poison through a write guard, because a
                                   // reader that unwinds leaves the lock usable.
                                   unwind_while_holding([&] { return l.write(); });
                                   l.read();
                                 },
                                 "rwlock"},
                      PoisonCase{"RwLockWrite",
                                 [] {
                                   RwLock<int> l(0);
                                   unwind_while_holding([&] { return l.write(); });
                                   l.write();
                                 },
                                 "rwlock"},
                      PoisonCase{"NamedMutex",
                                 [] {
                                   // The kind given here does not show in the stop text, which
                                   // names the wrapper for it.
                                   DorvMutex<int> m(LockKind::oplog, 0);
                                   unwind_while_holding([&] { return m.lock(); });
                                   m.lock();
                                 },
                                 "DorvMutex"}),
    [](const ::testing::TestParamInfo<PoisonCase>& info) { return info.param.name; });

TEST(DorvSyncLock, APoisonedMutexCountsAsLocked) {
  Mutex<int> m(0);
  unwind_while_holding([&] { return m.lock(); });
  // No guard is alive any more, so true does not prove that someone holds the mutex; it can also
  // mean that a lock call would stop the program.
  EXPECT_TRUE(m.is_locked());
  DorvMutex<int> named(LockKind::txn, 0);
  unwind_while_holding([&] { return named.lock(); });
  EXPECT_TRUE(named.is_locked());
}

TEST(DorvSyncLock, NamedMutexKeepsItsKind) {
  for (const LockKind kind :
       {LockKind::txn, LockKind::oplog, LockKind::doc_state, LockKind::diff_calculator}) {
    DorvMutex<std::string> m(kind, "state");
    EXPECT_EQ(m.kind(), kind);
    EXPECT_FALSE(m.is_locked());
    *m.lock() += "!";
    EXPECT_EQ(*m.lock(), "state!");
  }
}

// Many writers and readers at once: every increment lands, readers never see
// a half-made pair (run under ThreadSanitizer by scripts/tsan-tests).
TEST(DorvSyncLock, ThreadsShareTheValue) {
  struct Pair {
    int a = 0;
    int b = 0;
  };
  Mutex<int> counter(0);
  RwLock<Pair> pair;
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<bool> torn{false};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it. Everything else is taken
    // by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // This guard is gone at the end of the statement, so no thread holds the counter and the
        // pair together.
        ++*counter.lock();
        if (t % 2 == 0) {
          // One guard spans both increments, so a reader can see the pair before or after them but
          // not in between.
          auto w = pair.write();
          ++w->a;
          ++w->b;
        } else {
          auto r = pair.read();
          torn = torn || r->a != r->b;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // 6 threads of 2000 rounds give 12000 on the counter. Only threads 0, 2 and 4 write the pair, so
  // each half ends at 6000.
  EXPECT_EQ(*counter.lock(), kThreads * kRounds);
  EXPECT_EQ(pair.read()->a, kThreads / 2 * kRounds);
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace dorv::internal::sync
