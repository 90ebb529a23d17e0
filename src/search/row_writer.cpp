// The writes of `documents` with its companions; see detail/row_writer.h.
#include "detail/row_writer.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "detail/documents_table.h"
#include "detail/merges.h"
#include "detail/rebuild_phases.h"
#include "detail/trigrams.h"

namespace tarnwick::search::detail {
namespace {

// The rowid is the word store's (see detail/words.h).
constexpr std::string_view insert_document_sql =
    "INSERT INTO documents(\n"
    "    rowid, document_id, relative_path, title, tags, wiki_links, body,\n"
    "    updated_at, is_favorite, is_pinned, is_locked\n"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// insert_keys binds these by position. Pinned comes before favorite here, while in the insert into
// documents favorite comes first.
constexpr std::string_view insert_keys_sql =
    "INSERT INTO document_keys(row, is_pinned, is_favorite, updated_at, is_locked, has_tags,"
    " has_links, words) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// An id that already has an entry is pointed at the new row. The note's earlier row in documents
// is not touched by this; taking it out is the work of erase.
constexpr std::string_view insert_row_sql =
    "INSERT OR REPLACE INTO document_rows(document_id, row) VALUES (?, ?)";
constexpr std::string_view find_row_sql = "SELECT row FROM document_rows WHERE document_id = ?";
// The stored texts are read only to take the note out of the trigram table.
constexpr std::string_view find_texts_sql =
    "SELECT relative_path, title, tags, wiki_links, body FROM documents WHERE rowid = ?";

// A list of "a" and "b" gives "a b". An empty list gives an empty text, and so does a list holding
// one empty string; keys_of counts both as having no tags or links.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += ' ';
    out += parts[i];
  }
  return out;
}

}  // namespace

// The watermark of the trigram table is read once here and kept in covered_, which insert moves on
// and clear empties. After the writes, finish must be called to complete them.
std::expected<RowWriter, SearchError> RowWriter::prepare(Index& index) {
  TARNWICK_TRY_ASSIGN(Index::Memory * memory, index.memory());
  TARNWICK_TRY_ASSIGN(auto covered, covered_row(index));
  TARNWICK_TRY_ASSIGN(WordWriter words, WordWriter::prepare(index.database(), memory->words));
  return RowWriter(index, *memory, std::move(words), covered);
}

// The keys of a note, but for its words.
RowKeys keys_of(const SearchDocument& document, const std::string& tags, const std::string& links) {
  // The caller must set the word count before the keys are stored. Tags and links are expected
  // already joined, since presence is judged by the joined text.
  RowKeys keys;
  keys.updated_at = document.updated_at;
  keys.pinned = document.is_pinned;
  keys.favorite = document.is_favorite;
  keys.locked = document.is_locked;
  keys.has_tags = !tags.empty();
  keys.has_links = !links.empty();
  return keys;
}

std::expected<std::int64_t, SearchError> RowWriter::write_document(const SearchDocument& document,
                                                                   const std::string& tags,
                                                                   const std::string& links) {
  // The number is bound as the rowid rather than left to SQLite, since the keys, the ids, the
  // trigrams and the words all refer to the note by this same number.
  const std::int64_t row = words_.take_row();
  TARNWICK_TRY(run_statement(
      *index_, insert_document_sql, [&](Statement& statement) -> std::expected<void, SearchError> {
        TARNWICK_TRY(statement.bind_integer(1, row));
        TARNWICK_TRY(statement.bind_text(2, document.id));
        TARNWICK_TRY(statement.bind_text(3, document.path));
        TARNWICK_TRY(statement.bind_text(4, document.title));
        TARNWICK_TRY(statement.bind_text(5, tags));
        TARNWICK_TRY(statement.bind_text(6, links));
        TARNWICK_TRY(statement.bind_text(7, document.body));
        TARNWICK_TRY(statement.bind_real(8, document.updated_at));
        TARNWICK_TRY(statement.bind_integer(9, document.is_favorite ? 1 : 0));
        TARNWICK_TRY(statement.bind_integer(10, document.is_pinned ? 1 : 0));
        return statement.bind_integer(11, document.is_locked ? 1 : 0);
      }));
  return row;
}

std::expected<void, SearchError> RowWriter::insert_row_of(std::string_view id, std::int64_t row) {
  return run_statement(*index_, insert_row_sql,
                       [&](Statement& statement) -> std::expected<void, SearchError> {
                         TARNWICK_TRY(statement.bind_text(1, id));
                         return statement.bind_integer(2, row);
                       });
}

// Writes one note to every table that describes it: documents, the ids, the trigrams when they are
// up to date, the keys, the rows in memory and the words.
std::expected<void, SearchError> RowWriter::insert(const SearchDocument& document) {
  const std::string tags = joined(document.tags);
  const std::string links = joined(document.wiki_links);
  NoteWords words;
  // Counting comes first, so a note that cannot be tokenized fails before a row number is taken or
  // anything is written. The texts are in column order, path before title, as in insert_all.
  TARNWICK_TRY(counter_.count(index_->tokenizer(),
                              {document.path, document.title, tags, links, document.body}, words));
  TARNWICK_TRY_ASSIGN(const std::int64_t row, write_document(document, tags, links));
  TARNWICK_TRY(insert_row_of(document.id, row));

  // A new row joins the trigram table when the watermark covers every row
  // before it (rowids only grow); the watermark then moves up to it.
  if (covered_ && *covered_ < row) {
    // With the watermark at 40 and no uncovered row after it, new row 41 moves it to 41. If 41 was
    // left uncovered, new row 42 leaves the watermark at 40; moving it would claim trigrams for 41
    // that were not written.
    TARNWICK_TRY_ASSIGN(const bool behind, rows_after(*index_, *covered_));
    if (!behind) {
      TARNWICK_TRY(set_covered_row(*index_, row));
      // The copy in memory moves only after the stored watermark was written.
      covered_ = row;
    }
  }
  // Not an else of the step above: a row that has just moved the watermark is covered now and gets
  // its trigrams here. A row beyond the watermark is left out, and erase applies the same test
  // when it takes a note out.
  if (covered_ && row <= *covered_) {
    TARNWICK_TRY(run_statement(*index_, insert_trigrams_sql,
                               [&](Statement& statement) -> std::expected<void, SearchError> {
                                 TARNWICK_TRY(statement.bind_integer(1, row));
                                 return statement.bind_text(
                                     2, folded_texts(document.title, document.path, tags, links,
                                                     document.body));
                               }));
  }

  RowKeys keys = keys_of(document, tags, links);
  // The count is copied out before the words themselves are moved into the store below.
  keys.words = words.words;
  TARNWICK_TRY(insert_keys(row, keys));
  memory_->rows.add(row, keys);
  return words_.add(row, std::move(words));
}

// The rows take the rowids from the word store's next one on, in order; the
// thread gathering their words counts them the same way.
std::expected<void, SearchError> RowWriter::insert_all(
    const std::vector<const SearchDocument*>& documents) {
  // The gathering thread gets a tokenizer of its own, apart from the index's.
  TARNWICK_TRY_ASSIGN(Tokenizer tokenizer, Tokenizer::create(index_->database()));
  // Filling bulk_ is also what makes finish take the bulk path later.
  BulkWords& bulk = bulk_.emplace(std::move(tokenizer));
  // Sized in full beforehand, so the thread only sets elements and never moves the vector. This
  // thread reads them after the join, and so no lock is needed.
  std::vector<std::uint32_t> words(documents.size(), 0);
  // Read before the first write_document takes a number. If it is 1, the note at i = 2 is row 3
  // for both threads; this holds because write_document takes one number for each note, in order.
  const std::int64_t first_row = words_.next_row();
  std::atomic<bool> stop = false;
  std::expected<void, SearchError> gathered;
  std::thread gatherer([&] {
    // An exception that leaves a thread's function ends the program, so running out of memory is
    // turned into an ordinary failure here.
    try {
      for (std::size_t i = 0; i < documents.size() && !stop; ++i) {
        const SearchDocument& document = *documents[i];
        const std::string tags = joined(document.tags);
        const std::string links = joined(document.wiki_links);
        auto counted = bulk.add(first_row + static_cast<std::int64_t>(i),
                                {document.path, document.title, tags, links, document.body});
        if (!counted) {
          gathered = std::unexpected(std::move(counted.error()));
          return;
        }
        words[i] = *counted;
      }
      // A gathering cut short by a failed write is not sealed.
      if (!stop)
        bulk.seal();
    } catch (const std::bad_alloc&) {
      gathered = std::unexpected(SearchError::failed("out of memory while gathering words"));
    }
  });
  // The writes run in a lambda so that a failure returns to this function instead of leaving it.
  // Leaving before the join would destroy a running thread, which ends the program, and would take
  // away the locals the thread refers to.
  auto written = [&]() -> std::expected<void, SearchError> {
    RebuildPhases phases(documents);
    for (std::size_t i = 0; i < documents.size(); ++i) {
      const SearchDocument& document = *documents[i];
      TARNWICK_TRY(write_document(document, joined(document.tags), joined(document.wiki_links)));
      // Called for every note in order: the phases wait for the exact index of their next step, so
      // a skipped index would hold up that step and all after it.
      TARNWICK_TRY(phases.after(index_->database(), i));
    }
    return {};
  }();
  // A failed write makes the thread quit before its next note; after a good one the join waits
  // until all words are gathered.
  stop = !written;
  gatherer.join();
  // When both sides failed, the error of the writes is the one returned.
  TARNWICK_TRY(std::move(written));
  TARNWICK_TRY(std::move(gathered));
  // The keys hold each note's word count, so they can be written only once the gathering has
  // ended.
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const SearchDocument& document = *documents[i];
    RowKeys keys = keys_of(document, joined(document.tags), joined(document.wiki_links));
    keys.words = words[i];
    TARNWICK_TRY(insert_keys(first_row + static_cast<std::int64_t>(i), keys));
  }
  // The ids in their key order: the index of ids is then written from its
  // first page to its last instead of at random places.
  std::vector<std::pair<std::string_view, std::int64_t>> rows_of_ids;
  rows_of_ids.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i)
    rows_of_ids.emplace_back(documents[i]->id, first_row + static_cast<std::int64_t>(i));
  // The pairs sort by id and then by row. If an id occurs in rows 3 and 8, row 8 is written last.
  std::sort(rows_of_ids.begin(), rows_of_ids.end());
  for (const auto& [id, row] : rows_of_ids)
    TARNWICK_TRY(insert_row_of(id, row));
  // Replaces the bulk merge settings that clear put in place, so later single writes merge in the
  // ordinary way.
  return index_->database().execute(ordinary_merge_settings.c_str());
}

// An id that is not stored is no error: nothing is changed and the call succeeds. Otherwise the
// note is taken out of the trigrams first, then out of the tables, and last out of memory and the
// word store.
std::expected<void, SearchError> RowWriter::erase(std::string_view id) {
  TARNWICK_TRY_ASSIGN(Statement * find, index_->statement(find_row_sql));
  TARNWICK_TRY(find->bind_text(1, id));
  TARNWICK_TRY_ASSIGN(const bool found, find->step());
  if (!found)
    return {};
  TARNWICK_TRY_ASSIGN(const std::int64_t row, find->column_integer(0));
  // The read is ended before the deletes below, one of which removes the very entry it stands on.
  find->reset();

  // Rows beyond the watermark were not given trigrams, so there is nothing to take out for them.
  if (covered_ && row <= *covered_) {
    TARNWICK_TRY_ASSIGN(Statement * texts, index_->statement(find_texts_sql));
    TARNWICK_TRY(texts->bind_integer(1, row));
    TARNWICK_TRY_ASSIGN(const bool stored, texts->step());
    if (stored) {
      // Taking the trigrams out needs the note's folded text, so this must come before the row is
      // deleted from documents. The text is copied into a string of its own before the reset,
      // which ends the life of the column values.
      TARNWICK_TRY_ASSIGN(const std::string folded, stored_folded_texts(*texts));
      texts->reset();
      TARNWICK_TRY(run_statement(*index_, forget_trigrams_sql,
                                 [&](Statement& statement) -> std::expected<void, SearchError> {
                                   TARNWICK_TRY(statement.bind_integer(1, row));
                                   return statement.bind_text(2, folded);
                                 }));
    }
  }
  const auto by_row = [&](Statement& statement) { return statement.bind_integer(1, row); };
  TARNWICK_TRY(run_statement(*index_, "DELETE FROM documents WHERE rowid = ?", by_row));
  TARNWICK_TRY(run_statement(*index_, "DELETE FROM document_keys WHERE row = ?", by_row));
  TARNWICK_TRY(run_statement(*index_, "DELETE FROM document_rows WHERE document_id = ?",
                             [&](Statement& statement) { return statement.bind_text(1, id); }));
  // The memory follows only after the deletes from the tables have succeeded.
  memory_->rows.remove(row);
  return words_.remove(row);
}

// Empties the index ahead of a rebuild and leaves it set up for bulk writing; insert_all puts the
// ordinary merge settings back at its end.
std::expected<void, SearchError> RowWriter::clear() {
  Database& database = index_->database();
  // Made afresh: deleting the rows one by one would make FTS5 read and
  // tokenize every note again to take its words out.
  TARNWICK_TRY(database.execute("DROP TABLE documents"));
  TARNWICK_TRY(database.execute(create_documents));
  // FTS5 keeps a table's settings in a table beside it, which the drop removed as well, so they
  // are given again once the table is made.
  TARNWICK_TRY(database.execute(pending_words_setting));
  TARNWICK_TRY(database.execute(bulk_merge_settings));
  TARNWICK_TRY(database.execute("DELETE FROM document_rows"));
  TARNWICK_TRY(database.execute("DELETE FROM document_keys"));
  TARNWICK_TRY(words_.clear());
  memory_->rows = RowTable{};
  // With no watermark, insert, erase and finish leave the trigram table alone, which must be so
  // because it is dropped next.
  covered_.reset();
  return drop_trigrams(database);
}

// Expects the complete keys, with the word count set. The order of the bindings is that of
// insert_keys_sql.
std::expected<void, SearchError> RowWriter::insert_keys(std::int64_t row, const RowKeys& keys) {
  return run_statement(*index_, insert_keys_sql,
                       [&](Statement& statement) -> std::expected<void, SearchError> {
                         TARNWICK_TRY(statement.bind_integer(1, row));
                         TARNWICK_TRY(statement.bind_integer(2, keys.pinned));
                         TARNWICK_TRY(statement.bind_integer(3, keys.favorite));
                         TARNWICK_TRY(statement.bind_real(4, keys.updated_at));
                         TARNWICK_TRY(statement.bind_integer(5, keys.locked));
                         TARNWICK_TRY(statement.bind_integer(6, keys.has_tags));
                         TARNWICK_TRY(statement.bind_integer(7, keys.has_links));
                         return statement.bind_integer(8, keys.words);
                       });
}

// To be called once the notes are written. After insert_all the gathered words are stored in bulk
// and no merge step is run; after single inserts and erases each full-text table gets one step of
// merging, and then the word store is finished.
std::expected<void, SearchError> RowWriter::finish() {
  if (bulk_)
    return words_.finish_bulk(*bulk_);
  static const std::string documents_step = merge_step_sql("documents");
  static const std::string trigrams_step = merge_step_sql("document_trigrams");
  const auto no_values = [](Statement&) -> std::expected<void, SearchError> { return {}; };
  TARNWICK_TRY(run_statement(*index_, documents_step, no_values));
  // Without a watermark the trigram table may not exist, for instance after clear, so its merge
  // step is left out.
  if (covered_)
    TARNWICK_TRY(run_statement(*index_, trigrams_step, no_values));
  // Comes last because it is handed the rows in memory, which must by then reflect all inserts and
  // erases.
  return words_.finish(memory_->rows);
}

}  // namespace tarnwick::search::detail
