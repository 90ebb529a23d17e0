// The rich text state typed into as a note's text is: every patch of a
// sequential editing trace becomes local edits (deletions as the entity
// ranges they cover, drained from the last; insertions placed with
// `get_entity_index_for_text_insert` and inserted with consecutive ids from
// one append-only buffer), beside std::string insert/erase of the same
// patches in the same run. Every replay must end with the trace's end
// content. Then 100,000 random edits of a 10 MB text, on both.
// Prints nanoseconds per edit (the best of three rounds) and the number of
// chunks the state ends with.
//
//   dorv_richtext_bench [trace.json.gz ...]
//   (default: automerge-paper, seph-blog1 and rustcode)
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "../btree/measure.h"
#include "dorv/internal/container/richtext/richtext_state.h"

namespace {

using dorv::btree::bench::best_of;
using dorv::btree::bench::EditingTrace;
using dorv::btree::bench::ns_per_op;
using dorv::btree::bench::Patch;
using dorv::btree::bench::row;
using dorv::btree::bench::utf8_byte_offset;
using dorv::internal::PosType;
using dorv::internal::RichtextState;
using dorv::internal::RichtextStateChunk;

constexpr int kRounds = 3;

// A typist: one peer, consecutive ids, one buffer for everything typed.
class Typist {
 public:
  // The room is the total of bytes to be typed, reserved up front so that growing the buffer does
  // not show up in the timed edits.
  explicit Typist(std::size_t room) { buffer_.reserve(room); }

  // pos and chars count Unicode characters while text is UTF-8, so chars must be the character
  // count of text and not its byte size.
  void insert(RichtextState& state, std::size_t pos, std::string_view text, std::size_t chars) {
    // Entity indexes and character positions are different scales, so the position is translated
    // first, against the state as it is before this insertion.
    const std::size_t at = state.get_entity_index_for_text_insert(pos, PosType::Unicode).first;
    const std::size_t from = buffer_.size();
    buffer_.push_slice(dorv::bytes::view_of(text));
    state.insert_at_entity_index(at, buffer_.slice(from, buffer_.size()),
                                 dorv::common::IdFull{1, lamport_, counter_});
    // Ids are spent per character, not per byte: typing a two-byte "é" advances both numbers by
    // one. The next insertion then starts right after the last id used.
    lamport_ += static_cast<std::uint32_t>(chars);
    counter_ += static_cast<std::int32_t>(chars);
  }

  static void erase(RichtextState& state, std::size_t pos, std::size_t chars) {
    const auto ranges = state.get_text_entity_ranges(pos, chars, PosType::Unicode);
    // Drained from the last range to the first, because removing a range shifts every index behind
    // it. With ranges starting at 2 (length 3) and 8, draining 2 first would move the second one
    // to 5. An empty list of ranges drains nothing.
    for (std::size_t i = ranges.size(); i-- > 0;)
      state.drain_by_entity_index(ranges[i].entity_start, ranges[i].len);
  }

 private:
  dorv::bytes::AppendOnlyBytes buffer_;
  std::uint32_t lamport_ = 0;
  std::int32_t counter_ = 0;
};

// Visits every chunk, so the callers run it outside the timed edits.
std::size_t chunks_of(const RichtextState& state) {
  std::size_t n = 0;
  state.iter([&n](const RichtextStateChunk&) { ++n; });
  return n;
}

// Counts bytes of everything ever inserted, including text deleted later, since the typist's
// buffer only appends.
std::size_t typed_bytes(const EditingTrace& trace) {
  std::size_t n = 0;
  for (const Patch& p : trace.patches)
    n += p.inserted.size();
  return n;
}

void replay(std::string& doc, const EditingTrace& trace) {
  for (const Patch& p : trace.patches) {
    // Trace positions count characters. In an ASCII text they are byte offsets already; otherwise
    // the offset has to be looked up in the current document, and that lookup is part of the
    // string's measured time.
    const std::size_t from = trace.ascii ? p.pos : utf8_byte_offset(doc, p.pos);
    if (p.deleted > 0) {
      // Both ends are resolved before the erase, while the offsets still describe the same text.
      // Afterwards from remains valid for the insertion, since nothing before it changed.
      const std::size_t to =
          trace.ascii ? p.pos + p.deleted : utf8_byte_offset(doc, p.pos + p.deleted);
      doc.erase(from, to - from);
    }
    doc.insert(from, p.inserted);
  }
}

bool run_trace(const char* file) {
  const std::expected<EditingTrace, std::string> trace =
      dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  bool state_equal = false;
  std::size_t chunks = 0;
  const std::size_t room = typed_bytes(*trace);
  const double state_ns = best_of(kRounds, [&] {
    // Each round starts from an empty state and a new typist, so ids begin at zero again. Creating
    // them, comparing the text and counting chunks all stay outside ns_per_op.
    auto state = std::make_unique<RichtextState>();
    Typist typist(room);
    const double ns = ns_per_op(trace->patches.size(), [&] {
      for (const Patch& p : trace->patches) {
        // A patch may delete and insert at once. The deletion goes first and the insertion then
        // lands at the same pos, the order the string replay follows too.
        if (p.deleted > 0)
          Typist::erase(*state, p.pos, p.deleted);
        if (p.inserted_chars > 0)
          typist.insert(*state, p.pos, p.inserted, p.inserted_chars);
      }
    });
    state_equal = state->to_string() == trace->end_content;
    chunks = chunks_of(*state);
    return ns;
  });
  bool string_equal = false;
  const double string_ns = best_of(kRounds, [&] {
    std::string doc;
    const double ns = ns_per_op(trace->patches.size(), [&] { replay(doc, *trace); });
    string_equal = doc == trace->end_content;
    return ns;
  });
  std::printf("%s: %zu edits, %zu bytes at the end%s\n", file, trace->patches.size(),
              trace->end_content.size(), trace->ascii ? "" : " (not ASCII)");
  row("rich text state, local edits", state_ns, string_ns, "std::string insert/erase");
  std::printf("chunks at the end: %zu; end content equal: state %s, std::string %s\n\n", chunks,
              state_equal ? "yes" : "NO", string_equal ? "yes" : "NO");
  return state_equal && string_equal;
}

// 100,000 random insertions and deletions of 1 to 10 characters, uniformly
// placed, in a 10 MB ASCII text (positions are bytes, the string's best
// case).
bool run_large() {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  constexpr std::size_t kEdits = 100'000;
  constexpr std::size_t kLoadChunk = 4096;
  std::mt19937_64 rng(10);
  std::string text(kSize, ' ');
  for (char& c : text)
    c = static_cast<char>('a' + rng() % 26);
  // One prepared edit. For an insertion, len is how many characters of typed are used; for a
  // deletion, it is how many are removed.
  struct Edit {
    bool insert;
    std::size_t pos;
    std::size_t len;
  };
  std::vector<Edit> edits;
  // Follows the length the text will have when each edit is applied, so positions drawn now are in
  // range later. The edits must therefore be replayed completely and in order.
  std::size_t len = kSize;
  for (std::size_t i = 0; i < kEdits; ++i) {
    const bool insert = rng() % 2 == 0;
    const std::size_t n = 1 + rng() % 10;
    if (insert) {
      // The extra one lets an insertion land at the very end.
      edits.push_back({true, rng() % (len + 1), n});
      len += n;
    } else {
      // The subtraction cannot wrap: 100,000 deletions of at most 10 characters remove at most
      // 1,000,000 of the 10,485,760.
      const std::size_t pos = rng() % (len - n);
      edits.push_back({false, pos, n});
      len -= n;
    }
  }
  const std::string typed = "0123456789";

  bool state_equal = false;
  std::size_t chunks = 0;
  std::string state_text;
  const double state_ns = best_of(kRounds, [&] {
    dorv::bytes::AppendOnlyBytes loaded;
    loaded.push_slice(dorv::bytes::view_of(text));
    std::vector<RichtextStateChunk> elems;
    // The text is loaded as 2,560 chunks of 4,096 bytes. Because it is ASCII, the byte offset
    // doubles as lamport and counter. Peer 2 keeps these ids apart from those of the typist, who
    // is peer 1.
    for (std::size_t at = 0; at < kSize; at += kLoadChunk)
      elems.push_back(dorv::internal::TextChunk::make(
          loaded.slice(at, std::min(kSize, at + kLoadChunk)),
          dorv::common::IdFull{2, static_cast<std::uint32_t>(at), static_cast<std::int32_t>(at)}));
    RichtextState state = RichtextState::from_chunks(std::move(elems));
    // No edit types more than 10 bytes, so this bounds everything the round can append.
    Typist typist(kEdits * 10);
    const double ns = ns_per_op(kEdits, [&] {
      for (const Edit& e : edits) {
        if (e.insert)
          typist.insert(state, e.pos, std::string_view(typed).substr(0, e.len), e.len);
        else
          Typist::erase(state, e.pos, e.len);
      }
    });
    chunks = chunks_of(state);
    state_text = state.to_string();
    return ns;
  });
  std::string doc;
  const double string_ns = best_of(kRounds, [&] {
    // Restores the unedited text before each round, outside the timing. doc itself lives outside
    // the lambda so that its final content can be compared below.
    doc = text;
    return ns_per_op(kEdits, [&] {
      for (const Edit& e : edits) {
        if (e.insert)
          doc.insert(e.pos, typed, 0, e.len);
        else
          doc.erase(e.pos, e.len);
      }
    });
  });
  // Random edits have no recorded end content, so the string's result is the reference for the
  // state's.
  state_equal = state_text == doc;
  std::printf("10 MB text, %zu random edits of 1 to 10 characters\n", kEdits);
  row("rich text state, local edits", state_ns, string_ns, "std::string insert/erase");
  std::printf("chunks at the end: %zu; texts equal: %s\n", chunks, state_equal ? "yes" : "NO");
  return state_equal;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  // The default traces are used only when no file was named on the command line.
  if (files.empty())
    for (const char* name : {"automerge-paper", "seph-blog1", "rustcode"})
      files.push_back(std::string(TARNWICK_TRACES) + "/" + name + ".json.gz");
  bool ok = true;
  // The call stands left of && so that a failed trace does not stop the later ones from running.
  // One failure is still enough for exit status 1.
  for (const std::string& f : files)
    ok = run_trace(f.c_str()) && ok;
  ok = run_large() && ok;
  return ok ? 0 : 1;
}
