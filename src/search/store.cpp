// Writing the index: one row per note, replaced by id, removed by id, or the
// whole content replaced in one transaction; the companion tables change in
// the same transaction.
#include <unordered_map>

#include "detail/operations.h"
#include "detail/page_cache.h"
#include "detail/row_writer.h"

namespace tarnwick::search::detail {
namespace {

// Ends a failed transaction; the index is then as before it began, and its
// memory of the companions, changed along with the writes, is dropped.
std::expected<void, SearchError> roll_back(Index& index, SearchError error) {
  if (index.database().in_transaction())
    (void)index.database().execute("ROLLBACK");
  index.forget();
  return std::unexpected(std::move(error));
}

// Runs `write` inside one transaction. It takes the write lock at its start
// (waiting up to the busy timeout for another writer): a write that first
// reads, as these do to find a note's row, could not take the lock later
// once another connection had written meanwhile.
template <class Write>
std::expected<void, SearchError> in_transaction(Index& index, Write write) {
  if (auto begun = index.database().execute("BEGIN IMMEDIATE"); !begun)
    return roll_back(index, std::move(begun.error()));
  auto writer = RowWriter::prepare(index);
  if (!writer)
    return roll_back(index, std::move(writer.error()));
  if (auto written = write(*writer); !written)
    return roll_back(index, std::move(written.error()));
  if (auto finished = writer->finish(); !finished)
    return roll_back(index, std::move(finished.error()));
  if (auto committed = index.database().execute("COMMIT"); !committed)
    return roll_back(index, std::move(committed.error()));
  return {};
}

// Of several documents with one id, the last one given stands (as if each had
// been upserted in turn); the others are left out.
std::vector<const SearchDocument*> last_of_each_id(const std::vector<SearchDocument>& documents) {
  std::unordered_map<std::string_view, std::size_t> last_of_id;
  last_of_id.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
    last_of_id[documents[i].id] = i;
  std::vector<const SearchDocument*> kept;
  kept.reserve(last_of_id.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
    if (last_of_id[documents[i].id] == i)
      kept.push_back(&documents[i]);
  return kept;
}

}  // namespace

std::expected<void, SearchError> upsert_document(Index& index, const SearchDocument& document) {
  return in_transaction(index, [&](RowWriter& writer) -> std::expected<void, SearchError> {
    TARNWICK_TRY(writer.erase(document.id));
    return writer.insert(document);
  });
}

std::expected<void, SearchError> remove_document(Index& index, std::string_view id) {
  return in_transaction(index, [&](RowWriter& writer) { return writer.erase(id); });
}

std::expected<void, SearchError> rebuild_index(Index& index,
                                               const std::vector<SearchDocument>& documents) {
  const BulkCache cache(index.database());
  auto written = in_transaction(index, [&](RowWriter& writer) -> std::expected<void, SearchError> {
    TARNWICK_TRY(writer.clear());
    return writer.insert_all(last_of_each_id(documents));
  });
  // The rows were written without keeping the memory in step.
  index.forget();
  if (!written)
    return written;
  // Merge the index segments into one.
  TARNWICK_TRY(index.database().execute("INSERT INTO documents(documents) VALUES('optimize')"));
  // A rebuild writes every page of the index through the log: it copies them
  // back itself (waiting for a checkpoint of the index's thread to end) and
  // empties the log, rather than leave a log the size of the index for the
  // thread to copy back while the next upserts wait on the disk behind it.
  return index.database().execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace tarnwick::search::detail
