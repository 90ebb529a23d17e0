// One vault's open index; see detail/index.h.
#include "detail/index.h"

namespace tarnwick::search {

// Keeps one prepared statement per exact SQL text. Asking for the same text again resets the
// statement handed out before, so two callers cannot step through it at once.
std::expected<Statement*, SearchError> Index::statement(std::string_view sql) {
  auto found = statements_.find(std::string(sql));
  if (found == statements_.end()) {
    auto prepared = database_.prepare(sql);
    if (!prepared)
      return std::unexpected(std::move(prepared.error()));
    found = statements_.emplace(std::string(sql), std::move(*prepared)).first;
  }
  found->second.reset();
  return &found->second;
}

std::expected<void, SearchError> Index::run(std::string_view sql) {
  TARNWICK_TRY_ASSIGN(Statement * prepared, statement(sql));
  auto done = prepared->run();
  // Reset on failure as well as success, so the cached statement does not stay active; the outcome
  // is already held in `done`.
  prepared->reset();
  return done;
}

// Changes whenever another connection has committed; this connection's own
// commits leave it.
std::expected<std::int64_t, SearchError> Index::data_version() {
  TARNWICK_TRY_ASSIGN(Statement * pragma, statement("PRAGMA data_version"));
  TARNWICK_TRY_ASSIGN(const bool found, pragma->step());
  if (!found)
    return std::unexpected(SearchError::failed("PRAGMA data_version answered nothing"));
  TARNWICK_TRY_ASSIGN(const std::int64_t version, pragma->column_integer(0));
  pragma->reset();
  return version;
}

// The version is read before the rows are loaded: a foreign commit in between leaves the older
// number stored, and the next call reloads. Own commits do not change it, so writes through this
// connection must keep `memory_` in step themselves.
std::expected<Index::Memory*, SearchError> Index::memory() {
  TARNWICK_TRY_ASSIGN(const std::int64_t version, data_version());
  if (memory_ && version == memory_version_)
    return &*memory_;
  memory_.reset();
  TARNWICK_TRY_ASSIGN(auto rows, detail::RowTable::load(database_));
  TARNWICK_TRY_ASSIGN(auto words, detail::load_word_state(database_));
  memory_ = Memory{std::move(rows), std::move(words), std::nullopt};
  memory_version_ = version;
  return &*memory_;
}

}  // namespace tarnwick::search
