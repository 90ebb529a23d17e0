// The index's checkpoints on a thread of their own; see detail/checkpointer.h.
#include "detail/checkpointer.h"

namespace tarnwick::search::detail {

std::expected<std::unique_ptr<Checkpointer>, SearchError> Checkpointer::start(
    const std::filesystem::path& file, Database& writer) {
  TARNWICK_TRY_ASSIGN(Database own,
                      Database::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  // This connection never writes a page; should it close last, SQLite's
  // checkpoint on close copies the log back as it does for any connection.
  TARNWICK_TRY(own.execute("PRAGMA wal_autocheckpoint = 0"));
  // A connection finds the log when it first reads; until then it has none
  // to copy.
  TARNWICK_TRY(own.execute("SELECT count(*) FROM sqlite_master"));
  return std::unique_ptr<Checkpointer>(new Checkpointer(std::move(own), writer));
}

Checkpointer::Checkpointer(Database own, Database& writer)
    : own_(std::move(own)), writer_(&writer) {
  thread_ = std::thread([this] { run(); });
  // Replaces the automatic checkpoints, which SQLite runs from this same hook.
  sqlite3_wal_hook(writer_->handle(), &Checkpointer::on_commit, this);
}

Checkpointer::~Checkpointer() {
  sqlite3_wal_autocheckpoint(writer_->handle(), log_pages);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::uint64_t Checkpointer::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

int Checkpointer::on_commit(void* self, sqlite3* db, const char* name, int pages) {
  if (pages < log_pages)
    return SQLITE_OK;
  // Busy when the thread is copying at this moment: it then goes on after
  // this commit, and the next commit asks again.
  if (pages >= most_log_pages)
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  auto* checkpointer = static_cast<Checkpointer*>(self);
  {
    std::lock_guard lock(checkpointer->mutex_);
    checkpointer->wanted_ = true;
  }
  checkpointer->wake_.notify_one();
  return SQLITE_OK;
}

void Checkpointer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_)
      return;
    wanted_ = false;
    lock.unlock();
    // A passive checkpoint copies what no reader still needs and stops
    // there; the next one, wanted at a later commit, goes on from it.
    int log = 0, copied = 0;
    const int code =
        sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    lock.lock();
    if (code == SQLITE_OK)
      ++completed_;
  }
}

}  // namespace tarnwick::search::detail
