// The writes of `documents` with its companions, on statements prepared once
// for a whole transaction, and the index's memory of the companions kept in
// step. The caller holds the transaction; when it fails, the caller makes the
// index forget its memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "detail/index.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

class RowWriter {
 public:
  static std::expected<RowWriter, SearchError> prepare(Index& index);

  // Adds the note's row.
  std::expected<void, SearchError> insert(const SearchDocument& document);
  // Removes the note's row, when there is one.
  std::expected<void, SearchError> erase(std::string_view id);
  // Removes every row, and the trigram table with them (built again by the
  // first scan that needs it), and makes the table ready for a bulk of rows.
  // The index forgets its memory once the transaction ends.
  std::expected<void, SearchError> clear();
  // After clear(), the notes of a rebuild in order: written here while their
  // words are gathered on a thread of its own. Its last write sets the
  // table's ordinary merges again.
  std::expected<void, SearchError> insert_all(const std::vector<const SearchDocument*>& documents);
  // The word store's last steps, before the transaction commits.
  std::expected<void, SearchError> finish();

 private:
  RowWriter(Index& index, Index::Memory& memory, WordWriter words,
            std::optional<std::int64_t> covered)
      : index_(&index), memory_(&memory), words_(std::move(words)), covered_(covered) {}

  // Writes the row of `documents`; answers its rowid.
  std::expected<std::int64_t, SearchError> write_document(const SearchDocument& document,
                                                          const std::string& tags,
                                                          const std::string& links);
  // Writes the rowid of a note's id.
  std::expected<void, SearchError> insert_row_of(std::string_view id, std::int64_t row);
  std::expected<void, SearchError> insert_keys(std::int64_t row, const RowKeys& keys);

  Index* index_;
  Index::Memory* memory_;
  WordWriter words_;
  // The trigram table's watermark, while the table exists.
  std::optional<std::int64_t> covered_;
  WordCounter counter_;
  // A rebuild's words, written by finish().
  std::optional<BulkWords> bulk_;
};

}  // namespace tarnwick::search::detail
