// The word store beside the FTS5 index; see detail/words.h.
#include "detail/words.h"

#include <algorithm>

namespace tarnwick::search::detail {
namespace {

// A chunk is closed once it holds this many bytes.
constexpr std::size_t chunk_bytes = 768;
// The recent notes are merged once there are this many, or this many terms
// among them.
constexpr std::size_t merge_notes = 256;
// Counted per note: a term held by two recent notes counts twice, since recent_terms adds up the
// sizes of the notes' term lists.
constexpr std::size_t merge_terms = 32768;
// A merge moves about this share of its postings at each write (but never
// fewer than the least step), so it ends well before the next one is due: a
// merge of 256 notes written at once held one write for 45-100 ms at 100,000
// notes.
constexpr std::size_t merge_steps = 128;
// With 25,600 postings in a merge a step moves about 25,600 / 128 = 200; below 64 * 128 = 8,192
// postings this least step takes over.
constexpr std::size_t least_merge_step = 64;
// A sweep step reads about this many bytes of chunks.
constexpr std::size_t sweep_bytes = 64 * 1024;

// Seven bits a byte, the lowest first, with the top bit set on every byte but the last: 300
// becomes 0xAC 0x02, and 0 is still one byte.
void put_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// Bit c is set when column c has a count, so a term in the title and the body gives 2 + 16 = 18.
// It tells get_counts() which counts were written.
unsigned column_mask(const Counts& counts) {
  unsigned mask = 0;
  for (std::size_t c = 0; c < word_columns; ++c)
    mask |= counts[c] != 0 ? 1u << c : 0u;
  return mask;
}

// Zero counts are left out, so the bytes can be read only with the column_mask() stored ahead of
// them.
void put_counts(std::string& out, const Counts& counts) {
  for (const std::uint32_t count : counts)
    if (count != 0)
      put_varint(out, count);
}

// Reads what put_counts() wrote, in the same column order. Columns missing from the mask are set
// to 0, so a caller can reuse one Counts from posting to posting without clearing it.
const unsigned char* get_counts(const unsigned char* at, const unsigned char* end, unsigned mask,
                                Counts& counts) {
  for (std::size_t c = 0; c < word_columns; ++c) {
    std::uint64_t count = 0;
    if (mask & (1u << c))
      at = get_varint(at, end, count);
    counts[c] = static_cast<std::uint32_t>(count);
  }
  return at;
}

// Written through a small buffer: one append per posting.
void put_posting(std::string& out, std::int64_t gap, const Counts& counts) {
  // A 64-bit value takes at most 10 bytes of 7 bits: one such value for the head and one for each
  // column's count.
  char buffer[10 * (1 + word_columns)];
  std::size_t size = 0;
  const auto put = [&](std::uint64_t value) {
    while (value >= 0x80) {
      buffer[size++] = static_cast<char>((value & 0x7F) | 0x80);
      value >>= 7;
    }
    buffer[size++] = static_cast<char>(value);
  };
  // The gap and the mask share one varint: with five columns, a gap of 3 and a mask of 18 make 3 *
  // 32 + 18 = 114, a single byte. The gap must not be negative, so callers add rows in ascending
  // order.
  put(static_cast<std::uint64_t>(gap) << word_columns | column_mask(counts));
  for (const std::uint32_t count : counts)
    if (count != 0)
      put(count);
  out.append(buffer, size);
}

// FNV-1a: terms are short, and this hash inlines.
std::uint64_t term_hash(std::string_view term) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : term) {
    // Through unsigned char, so that bytes from 0x80 on are not sign-extended into the hash's
    // upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The note's word total, then for each term its size, its bytes, one byte of column mask and the
// nonzero counts. Terms keep the sorted order WordCounter::count() gave them, which the binary
// searches need again once decode_recent() has read them back.
std::string encode_recent(const NoteWords& words) {
  std::string out;
  put_varint(out, words.words);
  for (const NoteWords::Term& term : words.terms) {
    put_varint(out, term.size);
    out += words.term(term);
    // The mask is a single byte here, not a varint, so this layout holds at most eight columns.
    out.push_back(static_cast<char>(column_mask(term.counts)));
    put_counts(out, term.counts);
  }
  return out;
}

// The reverse of encode_recent(). Every read is bounded by `end`, so a blob that is cut short
// gives fewer terms and not a read beyond it.
NoteWords decode_recent(std::string_view bytes) {
  NoteWords words;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = at + bytes.size();
  std::uint64_t value = 0;
  at = get_varint(at, end, value);
  words.words = static_cast<std::uint32_t>(value);
  while (at < end) {
    NoteWords::Term term;
    at = get_varint(at, end, value);
    // A size larger than what remains is cut to the remaining bytes before anything is copied.
    const std::size_t size = std::min<std::size_t>(value, static_cast<std::size_t>(end - at));
    term.offset = static_cast<std::uint32_t>(words.bytes.size());
    term.size = static_cast<std::uint32_t>(size);
    words.bytes.append(reinterpret_cast<const char*>(at), size);
    at += size;
    // No mask byte follows, so the term has no counts and is not listed.
    if (at >= end)
      break;
    const unsigned mask = *at++;
    at = get_counts(at, end, mask, term.counts);
    words.terms.push_back(term);
  }
  return words;
}

// For statements that run once: an error from prepare or from `bind` is returned before anything
// runs. Loops that repeat a statement prepare it themselves and reset it.
template <class Run>
std::expected<void, SearchError> run_sql(Database& database, std::string_view sql, Run bind) {
  auto statement = database.prepare(sql);
  if (!statement)
    return std::unexpected(std::move(statement.error()));
  TARNWICK_TRY(bind(*statement));
  return statement->run();
}

}  // namespace

// These numbers are part of the stored format: they are the mask's bits and the order of the
// counts in every posting. Renumbering a field would make postings already stored count for
// another one.
std::size_t word_column(Field field) {
  switch (field) {
    case Field::path:
      return 0;
    case Field::title:
      return 1;
    case Field::tags:
      return 2;
    case Field::links:
      return 3;
    case Field::body:
      return 4;
  }
  return body_column;
}

std::expected<void, SearchError> WordCounter::count(
    const Tokenizer& tokenizer, const std::array<std::string_view, word_columns>& columns,
    NoteWords& words) {
  // Every token's bytes one after another, then the distinct ones counted in
  // an open-addressed table over them.
  tokens_.clear();
  // The scratch members are cleared but kept between calls, so one counter serves one call at a
  // time. `words` is written only after all columns are tokenized; a tokenizer error leaves it as
  // it was.
  found_.clear();
  for (std::size_t c = 0; c < word_columns; ++c) {
    TARNWICK_TRY(tokenizer.tokenize(
        columns[c], false, [&](std::string_view token, std::size_t, std::size_t) {
          // An offset and a size, not a view: tokens_ may move its bytes as it grows.
          found_.push_back({static_cast<std::uint32_t>(tokens_.size()),
                            static_cast<std::uint32_t>(token.size()), c});
          tokens_ += token;
        }));
  }
  const auto view = [&](const auto& token) {
    return std::string_view(tokens_).substr(token.offset, token.size);
  };
  // A power of two, so that a mask can stand for the modulo, and at least twice the tokens, so
  // that a probe always meets an empty slot: 10 tokens need 20 slots and get 32.
  std::size_t slots = 16;
  while (slots < 2 * found_.size())
    slots *= 2;
  // A slot holds an index into distinct_, or -1 when empty.
  table_.assign(slots, -1);
  distinct_.clear();
  for (const Token& token : found_) {
    const std::string_view word = view(token);
    std::size_t slot = term_hash(word) & (slots - 1);
    while (table_[slot] >= 0 && view(distinct_[table_[slot]]) != word)
      slot = (slot + 1) & (slots - 1);
    if (table_[slot] < 0) {
      table_[slot] = static_cast<std::int32_t>(distinct_.size());
      distinct_.push_back({token.offset, token.size, {}});
    }
    ++distinct_[table_[slot]].counts[token.column];
  }
  // Byte order of the terms is what merge_step() and matching_terms() search by. Sorting makes the
  // indices in table_ stale, so the table must not be used after this.
  std::sort(distinct_.begin(), distinct_.end(),
            [&](const auto& a, const auto& b) { return view(a) < view(b); });
  // All tokens, repeats included; the number of different terms is the size of words.terms.
  words.words = static_cast<std::uint32_t>(found_.size());
  words.bytes.clear();
  words.terms.clear();
  for (const NoteWords::Term& term : distinct_) {
    // The offsets are made anew: words.bytes holds each distinct term once, while tokens_ holds
    // every occurrence.
    words.terms.push_back({static_cast<std::uint32_t>(words.bytes.size()), term.size, term.counts});
    words.bytes += view(term);
  }
  return {};
}

// Reads the single state row and then the recent notes. A merge or sweep that was under way comes
// back with its position, so the next finish() carries on from there.
std::expected<WordState, SearchError> load_word_state(Database& database) {
  WordState state;
  auto select = database.prepare(
      "SELECT next_row, merged_rows, dead_rows, sweep_term, sweep_row, sweep_tails,"
      " merging_rows, merge_term FROM document_term_state");
  if (!select)
    return std::unexpected(std::move(select.error()));
  TARNWICK_TRY_ASSIGN(const bool found, select->step());
  if (!found)
    return std::unexpected(SearchError::failed("the word store's state row is missing"));
  TARNWICK_TRY_ASSIGN(state.next_row, select->column_integer(0));
  TARNWICK_TRY_ASSIGN(state.merged_rows, select->column_integer(1));
  TARNWICK_TRY_ASSIGN(state.dead_rows, select->column_integer(2));
  TARNWICK_TRY_ASSIGN(const std::string_view sweep_term, select->column_bytes(3));
  // Copied, because SQLite keeps a column's bytes only until the statement is stepped, reset or
  // finalized.
  state.sweep_term = std::string(sweep_term);
  TARNWICK_TRY_ASSIGN(state.sweep_row, select->column_integer(4));
  TARNWICK_TRY_ASSIGN(const std::int64_t sweep_tails, select->column_integer(5));
  state.sweep_tails = sweep_tails != 0;
  TARNWICK_TRY_ASSIGN(state.merging_rows, select->column_integer(6));
  TARNWICK_TRY_ASSIGN(const std::string_view merge_term, select->column_bytes(7));
  state.merge_term = std::string(merge_term);

  // Ascending rows are an invariant of state.recent: remove() and merge_step() search it by row.
  auto recent = database.prepare("SELECT row, terms FROM document_recent_terms ORDER BY row");
  if (!recent)
    return std::unexpected(std::move(recent.error()));
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, recent->step());
    if (!more)
      break;
    TARNWICK_TRY_ASSIGN(const std::int64_t row, recent->column_integer(0));
    TARNWICK_TRY_ASSIGN(const std::string_view bytes, recent->column_bytes(1));
    RecentNote& note = state.recent.emplace_back(row, decode_recent(bytes));
    // This total has no column in the state row; it is added up again from the notes at each load.
    state.recent_terms += note.words.terms.size();
  }
  return state;
}

std::expected<void, SearchError> WordWriter::clear() {
  // All three tables go together with the state: a merge or sweep position kept from before would
  // point into chunks that no longer exist.
  TARNWICK_TRY(
      database_->execute("DELETE FROM document_terms; DELETE FROM document_term_tails;"
                         " DELETE FROM document_recent_terms;"));
  *state_ = WordState{};
  return save();
}

std::expected<void, SearchError> WordWriter::add(std::int64_t row, NoteWords words) {
  // `row` must be above every recent row, since the note is put at the end of a list kept in row
  // order. The database is written first, so a failed insert leaves the state in memory unchanged.
  TARNWICK_TRY(run_sql(*database_, "INSERT INTO document_recent_terms(row, terms) VALUES (?, ?)",
                       [&](Statement& insert) -> std::expected<void, SearchError> {
                         TARNWICK_TRY(insert.bind_integer(1, row));
                         return insert.bind_blob(2, encode_recent(words));
                       }));
  // Counted before the move below, after which `words` can no longer be relied on for its terms.
  state_->recent_terms += words.terms.size();
  state_->recent.emplace_back(row, std::move(words));
  return {};
}

std::expected<void, SearchError> WordWriter::remove(std::int64_t row) {
  // A row being merged stays in the merge, which has moved some of its terms
  // already: its postings are dead like those of the chunks.
  if (row <= state_->merging_rows) {
    // This also covers rows merged long ago. Nothing is deleted now; the count only brings the
    // next sweep nearer, and the sweep finds the dead postings through the RowTable.
    ++state_->dead_rows;
    return {};
  }
  // A row above merging_rows has no posting in any chunk yet, so it can be dropped whole and
  // leaves nothing for a sweep.
  const auto at = std::lower_bound(
      state_->recent.begin(), state_->recent.end(), row,
      [](const RecentNote& note, std::int64_t wanted) { return note.row < wanted; });
  // A row that is not among the recent notes is passed over without an error.
  if (at == state_->recent.end() || at->row != row)
    return {};
  state_->recent_terms -= at->words.terms.size();
  state_->recent.erase(at);
  return run_sql(*database_, "DELETE FROM document_recent_terms WHERE row = ?",
                 [&](Statement& remove) { return remove.bind_integer(1, row); });
}

std::expected<void, SearchError> WordWriter::finish(const RowTable& rows) {
  // A merge goes before a sweep, and no new one begins while one is under way. Sweeping needs more
  // than a quarter of rows.count() dead: at 1,000 rows, 250 dead ones are not enough and 251 are.
  if (!state_->merging() &&
      (state_->recent.size() >= merge_notes || state_->recent_terms >= merge_terms)) {
    // Fixes which notes the merge takes. Notes added later, from next_row on, lie above this bound
    // and wait for the next merge. The empty merge_term sorts before every other term, so the
    // first step starts at the beginning.
    state_->merging_rows = state_->next_row - 1;
    state_->merge_term.clear();
  }
  // One step of either a merge or a sweep: both rewrite chunks, and a write
  // waits for one step at most.
  if (state_->merging())
    TARNWICK_TRY(merge_step());
  else if (state_->dead_rows * 4 > rows.count())
    TARNWICK_TRY(sweep(rows));
  // Saved on every call, as add() and remove() change the state in memory without writing the
  // state row.
  return save();
}

// The postings of the merge's notes (the recent rows up to merging_rows),
// term by term from merge_term on, appended to each term's tail; a tail that
// has reached its size moves to the closed chunks and a new one begins. The
// step ends at the first term once it has moved its share of the postings,
// which becomes merge_term; the last step ends the merge. Only the tails
// table, which holds one short chunk per term, is written at the places of
// the terms, so a step writes about as many pages at 100,000 notes as at
// 10,000; the closed chunks take a few new rows.
std::expected<void, SearchError> WordWriter::merge_step() {
  const std::vector<RecentNote>& recent = state_->recent;
  // `recent` is in row order, so the merge's notes are its first `notes` entries.
  const std::size_t notes = static_cast<std::size_t>(
      std::upper_bound(recent.begin(), recent.end(), state_->merging_rows,
                       [](std::int64_t row, const RecentNote& note) { return row < note.row; }) -
      recent.begin());
  // Postings moved by earlier steps are counted too. The merge's notes stay in `recent` until
  // end_merge(), so each step works out the same budget.
  std::size_t postings_in_merge = 0;
  for (std::size_t n = 0; n < notes; ++n)
    postings_in_merge += recent[n].words.terms.size();
  const std::size_t budget = std::max(least_merge_step, postings_in_merge / merge_steps);

  // The notes' terms from merge_term on, merged in term order and, within a
  // term, in row order (the notes' order): a heap of the notes' positions.
  struct Cursor {
    std::size_t note = 0, at = 0;
  };
  // The views point into the notes' own bytes, which stay put for the whole step: `recent` changes
  // only in end_merge().
  const auto term_at = [&](const Cursor& cursor) {
    const NoteWords& words = recent[cursor.note].words;
    return words.term(words.terms[cursor.at]);
  };
  // The standard heap keeps its greatest element in front, so this compares the other way round to
  // bring up the smallest term. Equal terms come out by note, which gives the ascending rows that
  // put_posting() needs.
  const auto later = [&](const Cursor& a, const Cursor& b) {
    const std::string_view first = term_at(a), second = term_at(b);
    return first != second ? first > second : a.note > b.note;
  };
  std::vector<Cursor> heap;
  for (std::size_t n = 0; n < notes; ++n) {
    const NoteWords& words = recent[n].words;
    // merge_term is the first term not moved yet, so the search has to include it.
    const auto at = std::lower_bound(words.terms.begin(), words.terms.end(),
                                     std::string_view(state_->merge_term),
                                     [&](const NoteWords::Term& term, std::string_view wanted) {
                                       return words.term(term) < wanted;
                                     });
    // Notes whose terms all sort before merge_term, or that have none, take no further part.
    if (at != words.terms.end())
      heap.push_back({n, static_cast<std::size_t>(at - words.terms.begin())});
  }
  std::make_heap(heap.begin(), heap.end(), later);

  auto tail_of = database_->prepare(
      "SELECT first_row, last_row, postings FROM document_term_tails WHERE term = ?");
  if (!tail_of)
    return std::unexpected(std::move(tail_of.error()));
  auto write_tail = database_->prepare(
      "INSERT OR REPLACE INTO document_term_tails(term, first_row, last_row, postings)"
      " VALUES (?, ?, ?, ?)");
  if (!write_tail)
    return std::unexpected(std::move(write_tail.error()));
  auto close_chunk = database_->prepare(
      "INSERT INTO document_terms(term, first_row, last_row, postings) VALUES (?, ?, ?, ?)");
  if (!close_chunk)
    return std::unexpected(std::move(close_chunk.error()));
  const auto write = [](Statement& statement, std::string_view term, std::int64_t first,
                        std::int64_t last,
                        const std::string& postings) -> std::expected<void, SearchError> {
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    statement.reset();
    TARNWICK_TRY(statement.bind_blob(1, term));
    TARNWICK_TRY(statement.bind_integer(2, first));
    TARNWICK_TRY(statement.bind_integer(3, last));
    TARNWICK_TRY(statement.bind_blob(4, postings));
    return statement.run();
  };

  std::size_t moved = 0;
  std::string bytes;
  std::vector<std::pair<std::int64_t, const Counts*>> postings;
  while (!heap.empty()) {
    const std::string_view term = term_at(heap.front());
    // Checked only between terms. The next step starts at merge_term itself, so a term left half
    // done would have its first postings added twice. A step can therefore overrun: with a budget
    // of 200 and 199 moved, a term of 50 postings is still taken and ends it at 249.
    if (moved >= budget) {
      state_->merge_term = std::string(term);
      return {};
    }
    postings.clear();
    while (!heap.empty() && term_at(heap.front()) == term) {
      // pop_heap puts the smallest cursor at the back, where it is advanced and then either pushed
      // again or dropped once its note has no more terms.
      std::pop_heap(heap.begin(), heap.end(), later);
      Cursor& cursor = heap.back();
      const RecentNote& note = recent[cursor.note];
      // The counts are pointed to, not copied; they live in `recent`, unlike the cursor, which
      // moves about in the heap.
      postings.emplace_back(note.row, &note.words.terms[cursor.at].counts);
      if (++cursor.at < note.words.terms.size())
        std::push_heap(heap.begin(), heap.end(), later);
      else
        heap.pop_back();
    }
    moved += postings.size();

    tail_of->reset();
    TARNWICK_TRY(tail_of->bind_blob(1, term));
    TARNWICK_TRY_ASSIGN(const bool found, tail_of->step());
    std::int64_t first = 0, last = 0;
    // Without a stored tail, `bytes` stays empty and the loop below begins a first chunk.
    bytes.clear();
    if (found) {
      TARNWICK_TRY_ASSIGN(first, tail_of->column_integer(0));
      TARNWICK_TRY_ASSIGN(last, tail_of->column_integer(1));
      TARNWICK_TRY_ASSIGN(const std::string_view stored, tail_of->column_bytes(2));
      bytes.assign(stored);
    }
    // Ends the read before the tails table is written. `stored` is not to be used from here on;
    // `bytes` holds the copy.
    tail_of->reset();
    for (const auto& [row, counts] : postings) {
      // Tested before a posting is added, so a chunk can pass the size by part of one posting. A
      // tail of 766 bytes that takes 5 more stays the tail at 771, and is closed only when the
      // term gets another posting.
      if (bytes.size() >= chunk_bytes) {
        TARNWICK_TRY(write(*close_chunk, term, first, last, bytes));
        bytes.clear();
      }
      // A chunk's first posting has gap 0, as first_row holds its row: rows 40, 43 and 50 are
      // stored as gaps 0, 3 and 7. Each chunk can so be decoded without the one before.
      if (bytes.empty())
        first = last = row;
      put_posting(bytes, row - last, *counts);
      last = row;
    }
    TARNWICK_TRY(write(*write_tail, term, first, last, bytes));
  }
  // The heap ran empty, so no term is left from merge_term on.
  return end_merge(notes);
}

// Every term of the merge's notes is in the chunks: they stop being recent.
std::expected<void, SearchError> WordWriter::end_merge(std::size_t notes) {
  TARNWICK_TRY(
      run_sql(*database_, "DELETE FROM document_recent_terms WHERE row <= ?",
              [&](Statement& remove) { return remove.bind_integer(1, state_->merging_rows); }));
  std::vector<RecentNote>& recent = state_->recent;
  // Their terms must be taken off the total while the notes are still in the list.
  for (std::size_t n = 0; n < notes; ++n)
    state_->recent_terms -= recent[n].words.terms.size();
  recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(notes));
  // The two bounds are equal again, as finish_bulk() also leaves them. From now on the chunks
  // alone hold these rows' postings.
  state_->merged_rows = state_->merging_rows;
  state_->merge_term.clear();
  return {};
}

// The closed chunks from the sweep position on, then the tails, a step at a
// time, without their dead postings; once the sweep has gone round, it starts
// again from the first chunk when rows die again.
std::expected<void, SearchError> WordWriter::sweep(const RowTable& rows) {
  // The table's name is put into the SQL text, since a parameter can't stand for one; it is one of
  // these two literals.
  TARNWICK_TRY_ASSIGN(
      const bool table_done,
      sweep_step(rows, state_->sweep_tails ? "document_term_tails" : "document_terms"));
  if (!table_done)
    return {};
  // The position belongs to the table just finished; the other one is read from its first chunk.
  state_->sweep_term.clear();
  state_->sweep_row = 0;
  // The tails come second, so the dead rows are written off only when both tables have been gone
  // through.
  if (state_->sweep_tails)
    state_->dead_rows = 0;
  state_->sweep_tails = !state_->sweep_tails;
  return {};
}

// One step of the sweep through `table` (both tables have the same columns
// and a term's chunk is found by term and first row in either); answers
// whether it reached the table's end.
std::expected<bool, SearchError> WordWriter::sweep_step(const RowTable& rows,
                                                        std::string_view table) {
  const std::string name(table);
  // The pair is compared as a whole, in the order of the sort, so a step can resume in the middle
  // of a term that has many chunks.
  auto select = database_->prepare("SELECT term, first_row, postings FROM " + name +
                                   " WHERE (term, first_row) >= (?, ?) ORDER BY term, first_row");
  if (!select)
    return std::unexpected(std::move(select.error()));
  auto remove = database_->prepare("DELETE FROM " + name + " WHERE term = ? AND first_row = ?");
  if (!remove)
    return std::unexpected(std::move(remove.error()));
  auto insert = database_->prepare("INSERT INTO " + name +
                                   "(term, first_row, last_row, postings) VALUES (?, ?, ?, ?)");
  if (!insert)
    return std::unexpected(std::move(insert.error()));
  TARNWICK_TRY(select->bind_blob(1, state_->sweep_term));
  TARNWICK_TRY(select->bind_integer(2, state_->sweep_row));

  // The chunks read, changed ones with what stays of them; written after the
  // reading is done.
  struct Swept {
    std::string term;
    std::int64_t first_row = 0;
    bool changed = false;
    std::int64_t new_first = 0, new_last = 0;
    std::string kept;
  };
  std::vector<Swept> swept;
  std::size_t read = 0;
  bool round_done = true;
  for (;;) {
    TARNWICK_TRY_ASSIGN(const bool more, select->step());
    if (!more)
      break;
    // Looked at only once another chunk is known to exist, so stopping here means that there is
    // more to do. That chunk is not decoded; its key becomes the next position. As `read` starts
    // at 0, a step takes at least one chunk if there is one.
    if (read >= sweep_bytes) {
      round_done = false;
      TARNWICK_TRY_ASSIGN(const std::string_view term, select->column_bytes(0));
      state_->sweep_term = std::string(term);
      TARNWICK_TRY_ASSIGN(state_->sweep_row, select->column_integer(1));
      break;
    }
    Swept chunk;
    TARNWICK_TRY_ASSIGN(const std::string_view term, select->column_bytes(0));
    chunk.term = std::string(term);
    TARNWICK_TRY_ASSIGN(chunk.first_row, select->column_integer(1));
    TARNWICK_TRY_ASSIGN(const std::string_view bytes, select->column_bytes(2));
    read += bytes.size() + term.size();
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    // The running row starts at first_row, and the first posting's gap of 0 leaves it there.
    std::int64_t row = chunk.first_row, last_kept = 0;
    Counts counts;
    while (at < end) {
      at = decode_posting(at, end, row, counts);
      // `row` has already moved on by a dead posting's gap, so the rows after it still decode
      // correctly.
      if (rows.find(row) == nullptr) {
        chunk.changed = true;
        continue;
      }
      // The gaps are made anew from the rows kept. If 10 is dead among rows 10, 12 and 15, the
      // gaps 0, 2, 3 become 0, 3 and new_first is 12.
      if (chunk.kept.empty())
        chunk.new_first = last_kept = row;
      put_posting(chunk.kept, row - last_kept, counts);
      chunk.new_last = last_kept = row;
    }
    if (chunk.changed)
      swept.push_back(std::move(chunk));
  }
  // The reading ends before the same table is changed: SQLite doesn't define whether a running
  // SELECT sees such changes.
  select->reset();
  for (const Swept& chunk : swept) {
    // Deleted and inserted, not updated, because first_row is part of what a chunk is found by and
    // may have changed. A chunk with nothing kept is only deleted.
    remove->reset();
    TARNWICK_TRY(remove->bind_blob(1, chunk.term));
    TARNWICK_TRY(remove->bind_integer(2, chunk.first_row));
    TARNWICK_TRY(remove->run());
    if (chunk.kept.empty())
      continue;
    insert->reset();
    TARNWICK_TRY(insert->bind_blob(1, chunk.term));
    TARNWICK_TRY(insert->bind_integer(2, chunk.new_first));
    TARNWICK_TRY(insert->bind_integer(3, chunk.new_last));
    TARNWICK_TRY(insert->bind_blob(4, chunk.kept));
    TARNWICK_TRY(insert->run());
  }
  return round_done;
}

std::expected<void, SearchError> WordWriter::save() {
  // The UPDATE has no WHERE, as the table holds one row. The numbers bound below follow the order
  // of the columns in this text.
  return run_sql(*database_,
                 "UPDATE document_term_state SET next_row = ?, merged_rows = ?, dead_rows = ?,"
                 " sweep_term = ?, sweep_row = ?, sweep_tails = ?, merging_rows = ?,"
                 " merge_term = ?",
                 [&](Statement& update) -> std::expected<void, SearchError> {
                   TARNWICK_TRY(update.bind_integer(1, state_->next_row));
                   TARNWICK_TRY(update.bind_integer(2, state_->merged_rows));
                   TARNWICK_TRY(update.bind_integer(3, state_->dead_rows));
                   TARNWICK_TRY(update.bind_blob(4, state_->sweep_term));
                   TARNWICK_TRY(update.bind_integer(5, state_->sweep_row));
                   TARNWICK_TRY(update.bind_integer(6, state_->sweep_tails ? 1 : 0));
                   TARNWICK_TRY(update.bind_integer(7, state_->merging_rows));
                   return update.bind_blob(8, state_->merge_term);
                 });
}

BulkWords::Gathered& BulkWords::gathered(std::string_view term) {
  // The table is kept at most half full: the 513th term needs 2 * 513 = 1,026 slots, more than
  // 1,024, and makes it 4,096. Sizes stay powers of two for the masks below.
  if (2 * (gathered_.size() + 1) > slots_.size()) {
    slots_.assign(std::max<std::size_t>(1024, 4 * slots_.size()), 0);
    for (std::size_t i = 0; i < gathered_.size(); ++i) {
      // Placed by the stored hash and without comparing terms, since the entries are known to
      // differ.
      std::size_t slot = gathered_[i].hash & (slots_.size() - 1);
      while (slots_[slot] != 0)
        slot = (slot + 1) & (slots_.size() - 1);
      // Slots hold the index plus one, which leaves 0 to mean empty.
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }
  const std::uint64_t hash = term_hash(term);
  std::size_t slot = hash & (slots_.size() - 1);
  while (slots_[slot] != 0) {
    Gathered& entry = gathered_[slots_[slot] - 1];
    // The hash is compared first, so that few different terms need their bytes compared.
    if (entry.hash == hash && entry.term == term)
      return entry;
    slot = (slot + 1) & (slots_.size() - 1);
  }
  slots_[slot] = static_cast<std::uint32_t>(gathered_.size() + 1);
  Gathered& entry = gathered_.emplace_back();
  entry.hash = hash;
  entry.term = term;
  return entry;
}

// Writes the counts gathered for the entry's current row as one posting. Row 0 marks an entry with
// nothing pending, so no note may have row 0.
void BulkWords::encode_pending(Gathered& gathered) {
  if (gathered.row == 0)
    return;
  // All chunks of a term lie in one string, each known by where it begins. A new chunk starts with
  // last_row at its own row, which makes the first gap 0.
  if (gathered.chunks.empty() ||
      gathered.postings.size() - gathered.chunks.back().begin >= chunk_bytes)
    gathered.chunks.push_back({gathered.row, gathered.row, gathered.postings.size()});
  auto& chunk = gathered.chunks.back();
  put_posting(gathered.postings, gathered.row - chunk.last_row, gathered.counts);
  chunk.last_row = gathered.row;
  gathered.row = 0;
  gathered.counts = {};
}

// Rows must be added in ascending order, as the gaps are taken from one to the next. The result
// counts every token, repeats included.
std::expected<std::uint32_t, SearchError> BulkWords::add(
    std::int64_t row, const std::array<std::string_view, word_columns>& columns) {
  std::uint32_t words = 0;
  for (std::size_t c = 0; c < word_columns; ++c) {
    TARNWICK_TRY(tokenizer_.tokenize(columns[c], false,
                                     [&](std::string_view token, std::size_t, std::size_t) {
                                       Gathered& entry = gathered(token);
                                       // The term's counts for a note stay open across its
                                       // columns, and are encoded when the term turns up in
                                       // another note or at seal().
                                       if (entry.row != row) {
                                         encode_pending(entry);
                                         entry.row = row;
                                       }
                                       ++entry.counts[c];
                                       ++words;
                                     }));
  }
  return words;
}

void BulkWords::seal() {
  sealed_.clear();
  sealed_.reserve(gathered_.size());
  // Each term's last note is still pending here, as no later one came to push it out.
  for (Gathered& entry : gathered_) {
    encode_pending(entry);
    sealed_.push_back(&entry);
  }
  std::sort(sealed_.begin(), sealed_.end(),
            [](const Gathered* a, const Gathered* b) { return a->term < b->term; });
  // No add() may come between this and write(): write() would not seal again, and would miss what
  // was added.
  is_sealed_ = true;
}

std::expected<void, SearchError> BulkWords::write(Database& database) {
  if (!is_sealed_)
    seal();
  // Plain inserts that look for no earlier tail, unlike merge_step(): this is for terms that have
  // no chunks in the store yet.
  auto closed = database.prepare(
      "INSERT INTO document_terms(term, first_row, last_row, postings) VALUES (?, ?, ?, ?)");
  if (!closed)
    return std::unexpected(std::move(closed.error()));
  auto tail = database.prepare(
      "INSERT INTO document_term_tails(term, first_row, last_row, postings) VALUES (?, ?, ?, ?)");
  if (!tail)
    return std::unexpected(std::move(tail.error()));
  for (const Gathered* entry : sealed_) {
    for (std::size_t i = 0; i < entry->chunks.size(); ++i) {
      const auto& chunk = entry->chunks[i];
      // A term's last chunk becomes its tail even when it is full; merge_step() closes it when the
      // term's next posting comes.
      const bool last = i + 1 == entry->chunks.size();
      const std::size_t end = last ? entry->postings.size() : entry->chunks[i + 1].begin;
      Statement* insert = last ? &*tail : &*closed;
      insert->reset();
      TARNWICK_TRY(insert->bind_blob(1, entry->term));
      TARNWICK_TRY(insert->bind_integer(2, chunk.first_row));
      TARNWICK_TRY(insert->bind_integer(3, chunk.last_row));
      TARNWICK_TRY(insert->bind_blob(
          4, std::string_view(entry->postings).substr(chunk.begin, end - chunk.begin)));
      TARNWICK_TRY(insert->run());
    }
  }
  // The pointers in sealed_ lead into gathered_, so both are emptied together. After an error
  // above, everything gathered is still held.
  sealed_.clear();
  gathered_.clear();
  slots_.clear();
  is_sealed_ = false;
  return {};
}

std::expected<void, SearchError> WordWriter::finish_bulk(BulkWords& bulk) {
  TARNWICK_TRY(bulk.write(*database_));
  // next_row must already be past the bulk's rows. They then count as merged without having been
  // recent, and remove() treats them as rows of the chunks.
  state_->merged_rows = state_->merging_rows = state_->next_row - 1;
  state_->merge_term.clear();
  return save();
}

const unsigned char* decode_posting(const unsigned char* at, const unsigned char* end,
                                    std::int64_t& row, Counts& counts) {
  // `row` is a running value that the caller starts at the chunk's first_row. With five columns, a
  // head of 114 adds 114 >> 5 = 3 to it and leaves the mask 114 & 31 = 18.
  std::uint64_t head = 0;
  at = get_varint(at, end, head);
  row += static_cast<std::int64_t>(head >> word_columns);
  return get_counts(at, end, static_cast<unsigned>(head & ((1u << word_columns) - 1)), counts);
}

std::pair<std::size_t, std::size_t> matching_terms(const NoteWords& words, std::string_view term,
                                                   bool prefix) {
  const auto& terms = words.terms;
  // Terms that share a prefix lie next to each other in byte order, so a half-open range describes
  // them. Among car, card, care and cat, "car" gives {0, 3} as a prefix and {0, 1} as a whole
  // word. Without a match both ends are equal.
  const auto first = std::lower_bound(terms.begin(), terms.end(), term,
                                      [&](const NoteWords::Term& entry, std::string_view wanted) {
                                        return words.term(entry) < wanted;
                                      });
  auto last = first;
  while (last != terms.end() &&
         (prefix ? words.term(*last).starts_with(term) : words.term(*last) == term))
    ++last;
  return {static_cast<std::size_t>(first - terms.begin()),
          static_cast<std::size_t>(last - terms.begin())};
}

}  // namespace tarnwick::search::detail
