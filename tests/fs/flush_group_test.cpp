// The flush group with stand-in flushes that note what each round covered:
// every writer returns only after a flush that started once its data was
// written, writers that wait together share one flush, and a failed shared
// flush leaves each writer with its own file's outcome.
#include "tarnwick/fs/flush_group.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "tarnwick/testing/temp_dir.h"

namespace tarnwick::fs {
namespace {

using testing::TempDir;

// What the stand-in flushes saw. A round takes the count of writes made so
// far when it starts and, when it ends, counts them as on the disk.
struct Disk {
  std::atomic<int> written{0};
  std::atomic<int> flushed_upto{0};
  std::atomic<int> own_calls{0};
  std::atomic<int> shared_calls{0};
  std::atomic<int> arrived{0};
  int writers = 0;            // the first round waits for them all to arrive
  int failing_fd = -1;        // its own flush fails with ENOSPC
  bool shared_fails = false;  // the shared flush fails with EIO
};
Disk* disk = nullptr;

int round_of(std::atomic<int>& calls) {
  const bool first = calls.load() == 0 && disk->own_calls + disk->shared_calls == 0;
  calls.fetch_add(1);
  const int covered = disk->written.load();
  if (first) {
    // The other writers ask while this round runs: it ends once each of
    // them has taken its turn and waits.
    while (disk->arrived.load() < disk->writers)
      std::this_thread::yield();
  }
  int seen = disk->flushed_upto.load();
  while (seen < covered && !disk->flushed_upto.compare_exchange_weak(seen, covered)) {
  }
  return 0;
}

int own(int fd) {
  round_of(disk->own_calls);
  return fd == disk->failing_fd ? ENOSPC : 0;
}

int shared(int) {
  if (disk->shared_fails) {
    disk->shared_calls.fetch_add(1);
    return EIO;
  }
  return round_of(disk->shared_calls);
}

void asked() {
  disk->arrived.fetch_add(1);
}

class Files {
 public:
  explicit Files(int count) {
    for (int i = 0; i < count; ++i)
      fds_.push_back(
          ::open((dir_.path() / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  ~Files() {
    for (int fd : fds_)
      ::close(fd);
  }
  int operator[](int i) const { return fds_[i]; }

 private:
  TempDir dir_;
  std::vector<int> fds_;
};

// Each writer "writes" (counts a write), then flushes and checks that a
// round covering its write has ended. The outcome of each writer, true where
// its flush succeeded (chars, not a vector<bool>, whose elements share words
// that the writers would set at once).
std::vector<char> run_writers(FlushGroup& group, const Files& files, int count) {
  std::vector<char> ok(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      const int mine = disk->written.fetch_add(1) + 1;
      const auto flushed = group.flush(files[i]);
      ok[i] = flushed.has_value();
      if (flushed) {
        EXPECT_GE(disk->flushed_upto.load(), mine)
            << "writer " << i << " returned before its flush";
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  return ok;
}

TEST(FlushGroup, WritersWaitingTogetherShareOneFlush) {
  struct Case {
    int writers;
    int own;
    int shared;
  };
  // The first writer is alone and flushes its own file; the rest arrive
  // while it does and share the next round (two writers: the second is alone
  // again).
  for (const Case& c : {Case{1, 1, 0}, Case{2, 2, 0}, Case{16, 1, 1}, Case{64, 1, 1}}) {
    SCOPED_TRACE(c.writers);
    Disk seen;
    seen.writers = c.writers;
    disk = &seen;
    FlushGroup group({own, shared, asked});
    Files files(c.writers);
    const auto ok = run_writers(group, files, c.writers);
    EXPECT_EQ(std::count(ok.begin(), ok.end(), true), c.writers);
    EXPECT_EQ(seen.own_calls.load(), c.own);
    EXPECT_EQ(seen.shared_calls.load(), c.shared);
  }
}

TEST(FlushGroup, AFailedSharedFlushLeavesEachWriterItsOwnOutcome) {
  Disk seen;
  seen.writers = 8;
  seen.shared_fails = true;
  disk = &seen;
  FlushGroup group({own, shared, asked});
  Files files(9);
  seen.failing_fd = files[5];
  const auto ok = run_writers(group, files, 8);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ok[i] != 0, i != 5) << "writer " << i;
  // The first writer alone, the shared round, then each of the seven.
  EXPECT_EQ(seen.shared_calls.load(), 1);
  EXPECT_EQ(seen.own_calls.load(), 8);

  // Afterwards writers of that file system flush alone at once.
  seen.writers = 0;
  EXPECT_TRUE(group.flush(files[8]).has_value());
  EXPECT_EQ(seen.shared_calls.load(), 1);
  EXPECT_EQ(seen.own_calls.load(), 9);
}

TEST(FlushGroup, AWriterAloneGetsItsOwnFlushError) {
  Disk seen;
  disk = &seen;
  FlushGroup group({own, shared, asked});
  Files files(2);
  seen.failing_fd = files[0];
  EXPECT_FALSE(group.flush(files[0]).has_value());
  EXPECT_TRUE(group.flush(files[1]).has_value());
  EXPECT_EQ(seen.own_calls.load(), 2);
  EXPECT_EQ(seen.shared_calls.load(), 0);
}

}  // namespace
}  // namespace tarnwick::fs
