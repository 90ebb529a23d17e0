// Copies the write-ahead log back into an index file on a thread of its own,
// so that no upsert waits for it. SQLite would otherwise do it at the commit
// that fills the log past a thousand pages, on the caller's thread, with two
// flushes to the disk that on a busy machine take from tens of milliseconds to
// seconds. The commits on the index's connection report the log's length
// here; once it passes `log_pages`, the thread runs a passive checkpoint on a
// connection of its own, which never waits for a writer or a reader and never
// blocks one (a writer keeps appending to the log while it runs, and starts it
// again from the top once a checkpoint has copied all of it). Under writes
// that never pause the thread's checkpoints never catch up with the log; once
// it reaches `most_log_pages` the committing thread copies the rest itself,
// between two of its transactions, so that the log starts again from the top.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "detail/database.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

class Checkpointer {
 public:
  // SQLite's own threshold for its automatic checkpoints.
  static constexpr int log_pages = 1000;
  static constexpr int most_log_pages = 8 * log_pages;

  // Opens the second connection to `file` and takes over the checkpoints of
  // `writer`, whose automatic ones stop; `writer` must outlive this.
  static std::expected<std::unique_ptr<Checkpointer>, SearchError> start(
      const std::filesystem::path& file, Database& writer);
  // Hands the checkpoints back to `writer` and ends the thread.
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Checkpoints the thread has run to their end.
  std::uint64_t completed() const;

 private:
  Checkpointer(Database own, Database& writer);
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void run();

  Database own_;
  Database* writer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool wanted_ = false;
  bool stopping_ = false;
  std::uint64_t completed_ = 0;
  std::thread thread_;
};

}  // namespace tarnwick::search::detail
