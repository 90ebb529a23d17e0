// One vault's open index: the connection, FTS5's tokenizer, the statements
// prepared for it, and what the connection holds in memory of the companion
// tables (the rows' keys and the word store's state). Another connection that
// writes the database makes this connection read them again; this
// connection's own writes keep them, and a write that fails drops them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "detail/checkpointer.h"
#include "detail/database.h"
#include "detail/piece_counts.h"
#include "detail/rank_work.h"
#include "detail/rows.h"
#include "detail/tokenizer.h"
#include "detail/words.h"

namespace tarnwick::search {

class Index {
 public:
  Index(Database database, detail::Tokenizer tokenizer)
      : database_(std::move(database)), tokenizer_(std::move(tokenizer)) {}

  Database& database() { return database_; }
  const detail::Tokenizer& tokenizer() const { return tokenizer_; }

  struct Memory {
    detail::RowTable rows;
    detail::WordState words;
    // Sampled by the first narrowed scan that needs them.
    std::optional<detail::PieceCounts> pieces;
  };
  // The rows and the word state as the current transaction sees them, read
  // when this connection holds none or another connection has written since.
  // Call inside a transaction, so that the reads that follow see the same.
  std::expected<Memory*, SearchError> memory();
  // Drops them (after a failed write, or a rebuild).
  void forget() { memory_.reset(); }

  // Takes the checkpoints of the connection off its writers' path.
  void set_checkpointer(std::unique_ptr<detail::Checkpointer> checkpointer) {
    checkpointer_ = std::move(checkpointer);
  }
  const detail::Checkpointer* checkpointer() const { return checkpointer_.get(); }

  // Working memory of the ranked queries.
  detail::RankWork& rank_work() { return rank_work_; }

  // A statement prepared once for this connection, reset and ready for new
  // bindings. Only one user at a time per statement text.
  std::expected<Statement*, SearchError> statement(std::string_view sql);
  // Runs one statement without rows or parameters, prepared once: for the
  // transaction commands of every query, whose parse costs more than their
  // work.
  std::expected<void, SearchError> run(std::string_view sql);

 private:
  std::expected<std::int64_t, SearchError> data_version();

  Database database_;
  detail::Tokenizer tokenizer_;
  std::optional<Memory> memory_;
  std::int64_t memory_version_ = 0;
  std::unordered_map<std::string, Statement> statements_;
  detail::RankWork rank_work_;
  // Last: it lets go of the connection before the connection closes.
  std::unique_ptr<detail::Checkpointer> checkpointer_;
};

// Runs the statement `index` keeps for `sql` with the values bound by
// `bind`, to its end.
template <class Bind>
std::expected<void, SearchError> run_statement(Index& index, std::string_view sql, Bind bind) {
  TARNWICK_TRY_ASSIGN(Statement * statement, index.statement(sql));
  TARNWICK_TRY(bind(*statement));
  auto done = statement->run();
  statement->reset();
  return done;
}

}  // namespace tarnwick::search
