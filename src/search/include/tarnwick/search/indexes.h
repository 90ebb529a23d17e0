// SearchIndexes: the managed state that owns one open index database per
// vault, in the folder "search" of the application's cache folder, and the
// operations the search commands run on it. One mutex covers the map and every
// connection; it is held for a whole operation, opening included, so search
// operations of all vaults run one after another.
//
// The index of a vault is the SQLite file "{vault id}.sqlite": one FTS5 table
// `documents` (schema version 1 in `user_version`), WAL journal, synchronous
// NORMAL, a busy timeout of 5000 ms. It may be deleted whenever the
// application is not using it and is recreated empty on the next use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/command/poison.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search {

class Index;

class SearchIndexes {
 public:
  static constexpr std::string_view state_name = "SearchIndexes";

  // The state over `dir`, with no database open yet; `dir` is created when a
  // database is first opened.
  explicit SearchIndexes(std::filesystem::path dir);
  ~SearchIndexes();
  SearchIndexes(const SearchIndexes&) = delete;
  SearchIndexes& operator=(const SearchIndexes&) = delete;

  // As start-up builds it: "search" inside the cache folder, created with its
  // parents. Fails with the system's text when the folder cannot be created.
  static std::expected<std::shared_ptr<SearchIndexes>, std::string> create(
      const std::filesystem::path& cache_dir);

  const std::filesystem::path& dir() const { return dir_; }

  // Runs one operation on the vault's connection, opening it first when
  // needed. A failed open stores nothing; an open connection stays for the
  // rest of the process whatever the operation answers.
  template <class Operation>
  auto with(std::string_view vault, Operation&& operation)
      -> decltype(operation(std::declval<Index&>())) {
    std::lock_guard lock(mutex_);
    command::PoisonOnUnwind guard(poisoned_, "search index poisoned");
    auto index = connection(vault);
    if (!index)
      return std::unexpected(std::move(index.error()));
    return operation(**index);
  }

  // The operations of the four commands, each under `with`. The vault id is
  // expected to have been checked against the vault registry.
  std::expected<void, SearchError> upsert(std::string_view vault, const SearchDocument& document);
  std::expected<void, SearchError> remove(std::string_view vault, std::string_view id);
  std::expected<void, SearchError> rebuild(std::string_view vault,
                                           const std::vector<SearchDocument>& documents);
  // At most `limit` hits (absent: 100; 0: 1), best first.
  std::expected<std::vector<SearchHit>, SearchError> query(std::string_view vault,
                                                           const ParsedQuery& query,
                                                           std::optional<std::uint64_t> limit);

 private:
  // With the lock held.
  std::expected<Index*, SearchError> connection(std::string_view vault);

  std::filesystem::path dir_;
  std::mutex mutex_;
  // Set when an operation unwound under the lock; every later use then stops
  // the program with "search index poisoned".
  bool poisoned_ = false;
  std::map<std::string, std::unique_ptr<Index>, std::less<>> connections_;
};

// Opens or creates the index database of one vault in `dir`: checks the id
// (1 to 64 ASCII letters, digits or "-"), creates `dir`, opens the file and
// brings its schema to version 1 (a database of another version loses its
// table and starts empty).
std::expected<std::unique_ptr<Index>, SearchError> open(const std::filesystem::path& dir,
                                                        std::string_view vault);

// Whether a vault id may name an index file.
bool is_index_name(std::string_view vault);

}  // namespace tarnwick::search
