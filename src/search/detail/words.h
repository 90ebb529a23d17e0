// The words of the notes as FTS5 indexes them, in a store of our own beside
// it: for each term, the rows holding it with its count in each column. FTS5's
// rank of a row is a function of exactly these counts, the row's size in words
// and the table's totals, so a ranked query scores from here, reading a few
// packed blobs, instead of stepping FTS5 through every match.
//
//   document_terms(term BLOB, first_row, last_row, postings BLOB)
//       WITHOUT ROWID, keyed by (term, first_row): the closed chunks of the
//       postings of a term, each of about a kilobyte, rows ascending. A
//       posting is a varint of (row gap << 5 | column mask), the gap from the
//       posting before it in the chunk (from first_row for the first), the
//       mask's bits in the order relative_path, title, tags, wiki_links, body,
//       then a varint count for each column in the mask.
//   document_term_tails(term BLOB PRIMARY KEY, first_row, last_row, postings
//       BLOB) WITHOUT ROWID: each term's last chunk, the one still growing, in
//       the same form; its rows come after those of every closed chunk of the
//       term. A merge writes here at the places of its terms, and in
//       document_terms only the chunks it closes: the tails of all terms lie
//       close together, so the pages a merge rewrites stay about as many
//       however many notes the closed chunks hold.
//   document_recent_terms(row INTEGER PRIMARY KEY, terms BLOB): the terms of
//       each row written since the last merge, one blob per row, terms
//       ascending: a varint length, the term's bytes, the column mask and the
//       counts. A note written costs one row here; once enough have gathered
//       they are merged onto the tails.
//   document_term_state(next_row, merged_rows, dead_rows, sweep_term,
//       sweep_row, sweep_tails, merging_rows, merge_term): one row. This
//       store gives out the rowids of `documents` and never gives one out
//       again until a rebuild, so a posting of a removed row can never be
//       taken for a later row: postings stay when their row goes and are
//       skipped (the row is no longer live). Rows up to merged_rows are in
//       the chunks, later ones recent. A merge takes the recent rows up to
//       merging_rows and moves them onto the tails a step per write, in term
//       order: the terms before merge_term are done, so a recent row up to
//       merging_rows counts in the chunks for those terms and as recent for
//       the others; merging_rows equals merged_rows between merges. dead_rows
//       counts the rows removed from the chunks since the last sweep; once
//       they are a quarter of the live rows, every write sweeps the next
//       chunks from (sweep_term, sweep_row) on, dropping their dead postings:
//       the closed chunks, then (sweep_tails 1) the tails.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/database.h"
#include "detail/rows.h"
#include "detail/term_filter.h"
#include "detail/tokenizer.h"
#include "tarnwick/search/records.h"
#include "tarnwick/search/search_error.h"

namespace tarnwick::search::detail {

// The columns FTS5 indexes, in its order: relative_path, title, tags,
// wiki_links, body.
inline constexpr std::size_t word_columns = 5;
inline constexpr std::size_t body_column = 4;
// Their weights in the rank (those of the ranked statement, all whole).
inline constexpr std::array<std::uint32_t, word_columns> column_weights = {3, 8, 6, 5, 1};
// The column of a field.
std::size_t word_column(Field field);

using Counts = std::array<std::uint32_t, word_columns>;

// The words of one note: each of its terms with its count in each column.
struct NoteWords {
  struct Term {
    std::uint32_t offset = 0, size = 0;  // the term's bytes in `bytes`
    Counts counts{};
  };
  std::string bytes;
  std::vector<Term> terms;  // ascending by bytes
  std::uint32_t words = 0;  // every token of every column

  std::string_view term(const Term& entry) const {
    return std::string_view(bytes).substr(entry.offset, entry.size);
  }
};

// Counts the words of notes, their texts in column order tokenized as FTS5
// tokenizes them; keeps its working memory from one note to the next.
class WordCounter {
 public:
  std::expected<void, SearchError> count(const Tokenizer& tokenizer,
                                         const std::array<std::string_view, word_columns>& columns,
                                         NoteWords& words);

 private:
  struct Token {
    std::uint32_t offset, size;
    std::size_t column;
  };
  std::string tokens_;
  std::vector<Token> found_;
  std::vector<std::int32_t> table_;
  std::vector<NoteWords::Term> distinct_;
};

// The store's state row and the recent notes, as the index keeps them in
// memory.
struct RecentNote {
  RecentNote(std::int64_t row_of_note, NoteWords words_of_note)
      : row(row_of_note), words(std::move(words_of_note)) {
    for (const NoteWords::Term& term : words.terms)
      filter.add(words.term(term));
  }

  std::int64_t row = 0;
  NoteWords words;
  TermFilter filter;  // of the terms of `words`, which never change
};
struct WordState {
  std::int64_t next_row = 1;
  std::int64_t merged_rows = 0;
  std::int64_t dead_rows = 0;
  std::string sweep_term;
  std::int64_t sweep_row = 0;
  bool sweep_tails = false;
  std::int64_t merging_rows = 0;
  std::string merge_term;
  std::vector<RecentNote> recent;  // rows ascending
  std::size_t recent_terms = 0;

  bool merging() const { return merging_rows > merged_rows; }
  // Whether a recent note's posting of `term` is already in the chunks.
  bool in_chunks(const RecentNote& note, std::string_view term) const {
    return note.row <= merging_rows && term < merge_term;
  }
};

// The state row and the recent notes as stored.
std::expected<WordState, SearchError> load_word_state(Database& database);

// The postings of many notes gathered in memory, for a rebuild or a store
// filled on open: each note's texts in column order, the rows ascending,
// tokenized straight into the postings of their terms, then written as chunks.
// It holds a tokenizer of its own, so that it may gather on a thread of its
// own while the connection writes the notes.
class BulkWords {
 public:
  explicit BulkWords(Tokenizer tokenizer) : tokenizer_(std::move(tokenizer)) {}

  // Answers the note's words.
  std::expected<std::uint32_t, SearchError> add(
      std::int64_t row, const std::array<std::string_view, word_columns>& columns);
  // Ends the gathering: the last postings encoded, the terms put in order.
  // Done on the gathering thread, so that write() has only the writes left;
  // write() does it itself when it was not done.
  void seal();
  std::expected<void, SearchError> write(Database& database);

 private:
  // The postings of one term, encoded one chunk after another, and the counts
  // of the row being read.
  struct Gathered {
    struct Chunk {
      std::int64_t first_row = 0, last_row = 0;
      std::size_t begin = 0;  // in `postings`
    };
    std::uint64_t hash = 0;
    std::string term;
    std::string postings;
    std::vector<Chunk> chunks;
    std::int64_t row = 0;  // whose counts are being gathered, or 0
    Counts counts{};
  };
  Gathered& gathered(std::string_view term);
  static void encode_pending(Gathered& gathered);

  Tokenizer tokenizer_;
  std::vector<Gathered> gathered_;
  // After seal(), the terms in order.
  std::vector<const Gathered*> sealed_;
  bool is_sealed_ = false;
  // The terms in an open-addressed table: slot to index + 1 in gathered_.
  std::vector<std::uint32_t> slots_;
};

// The writes of the store, on statements prepared once per transaction. The
// caller holds the transaction; `state` is changed with it.
class WordWriter {
 public:
  static std::expected<WordWriter, SearchError> prepare(Database& database, WordState& state) {
    return WordWriter(database, state);
  }

  // Nothing stored, rowids from 1 again.
  std::expected<void, SearchError> clear();
  // The rowid for a new row.
  std::int64_t take_row() { return state_->next_row++; }
  std::int64_t next_row() const { return state_->next_row; }
  // A new row's words, as a recent note.
  std::expected<void, SearchError> add(std::int64_t row, NoteWords words);
  // A removed row: its recent note goes, or its postings count as dead.
  std::expected<void, SearchError> remove(std::int64_t row);
  // Takes the next step of a merge under way, or begins one once enough
  // recent notes have gathered; otherwise sweeps dead postings once enough
  // rows have died. Then saves the state row.
  std::expected<void, SearchError> finish(const RowTable& rows);

  // Writes a rebuild's gathered postings as chunks and saves the state.
  std::expected<void, SearchError> finish_bulk(BulkWords& bulk);

 private:
  WordWriter(Database& database, WordState& state) : database_(&database), state_(&state) {}
  std::expected<void, SearchError> merge_step();
  std::expected<void, SearchError> end_merge(std::size_t notes);
  std::expected<void, SearchError> sweep(const RowTable& rows);
  std::expected<bool, SearchError> sweep_step(const RowTable& rows, std::string_view table);
  std::expected<void, SearchError> save();

  Database* database_;
  WordState* state_;
};

// Reads a varint; at a truncated one, answers what it read and stops at end.
// Most counts and gaps take one byte, read without the loop.
inline const unsigned char* get_varint(const unsigned char* at, const unsigned char* end,
                                       std::uint64_t& value) {
  if (at < end && *at < 0x80) {
    value = *at;
    return at + 1;
  }
  value = 0;
  for (int shift = 0; at < end && shift < 64; shift += 7) {
    const unsigned char byte = *at++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0)
      break;
  }
  return at;
}

// Decoding of a chunk's postings: the posting at `at`, after the one of `row`
// (the chunk's first row before its first posting); answers where the next
// begins.
const unsigned char* decode_posting(const unsigned char* at, const unsigned char* end,
                                    std::int64_t& row, Counts& counts);

// The same posting with its counts (each as a Counts entry holds it) weighed
// by column_weights and summed over the columns in `columns` (bit c for
// column c), into `weighted`, and its count in the body into `body`.
inline const unsigned char* decode_weighed(const unsigned char* at, const unsigned char* end,
                                           std::int64_t& row, unsigned columns,
                                           std::uint64_t& weighted, std::uint32_t& body) {
  std::uint64_t head = 0;
  at = get_varint(at, end, head);
  row += static_cast<std::int64_t>(head >> word_columns);
  weighted = 0;
  body = 0;
  for (unsigned mask = static_cast<unsigned>(head & ((1u << word_columns) - 1)); mask != 0;
       mask &= mask - 1) {
    const int column = std::countr_zero(mask);
    std::uint64_t count = 0;
    at = get_varint(at, end, count);
    if (columns & (1u << column))
      weighted += std::uint64_t{column_weights[static_cast<std::size_t>(column)]} *
                  static_cast<std::uint32_t>(count);
    if (column == static_cast<int>(body_column))
      body = static_cast<std::uint32_t>(count);
  }
  return at;
}
// The terms of a recent note, as [first, last) in its terms: those equal to
// `term`, or beginning with it when `prefix`.
std::pair<std::size_t, std::size_t> matching_terms(const NoteWords& words, std::string_view term,
                                                   bool prefix);

}  // namespace tarnwick::search::detail
