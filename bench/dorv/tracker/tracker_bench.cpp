// The sequence tracker replaying real editing. The largest sequential trace
// goes in as one peer's operations (a deletion naming the element at its
// position, then an insertion of the typed text), then the difference from
// the empty version to the end is read; beside it std::string insert/erase
// of the same patches in the same run, the floor. The concurrent traces go
// in with a checkout to each transaction's parents first, as a diff
// calculation replays a history, and their text is compared with the end
// content the trace gives. Prints nanoseconds per patch (the best of three
// rounds), and the spans and id-index fragments the tracker ends with.
//
//   dorv_tracker_bench [sequential.json.gz [concurrent.json.gz ...]]
//   (default: automerge-paper, then concurrent-clownschool and
//   concurrent-friendsforever)
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "../btree/measure.h"
#include "concurrent_trace.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"

namespace {

using dorv::btree::bench::best_of;
using dorv::btree::bench::EditingTrace;
using dorv::btree::bench::ns_per_op;
using dorv::btree::bench::Patch;
using dorv::btree::bench::row;
using dorv::btree::bench::utf8_byte_offset;
using dorv::internal::VersionVector;
using dorv::internal::tracker::CrdtRopeDelta;
using dorv::internal::tracker::CrdtRopeInsert;
using dorv::internal::tracker::RichtextChunk;
using dorv::internal::tracker::Tracker;

constexpr int kRounds = 3;

// Every character the patches insert, in order: the text positions the
// tracker's contents name.
class Typed {
 public:
  void add(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        starts_.push_back(static_cast<std::uint32_t>(bytes_.size() + i));
    }
    bytes_ += text;
  }
  // The text of characters from .. to.
  std::string_view chars(std::uint32_t from, std::uint32_t to) const {
    const std::uint32_t end = to < starts_.size() ? starts_[to] : bytes_.size();
    return std::string_view(bytes_).substr(starts_[from], end - starts_[from]);
  }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> starts_;
};

// One agent's operations: counters and Lamport times run on, text positions
// are shared by all agents.
struct Typist {
  Tracker& tracker;
  dorv::common::PeerID peer;
  dorv::common::Counter counter = 0;
  dorv::common::Lamport lamport = 0;

  bool apply(const Patch& p, std::uint32_t& text) {
    if (p.deleted > 0) {
      const auto target = tracker.rope().active_real_span_at(p.pos);
      if (!target || !tracker.delete_range({peer, counter}, target->first, p.pos, p.deleted, false))
        return false;
      counter += static_cast<dorv::common::Counter>(p.deleted);
      lamport += static_cast<dorv::common::Lamport>(p.deleted);
    }
    if (p.inserted_chars > 0) {
      const auto n = static_cast<std::uint32_t>(p.inserted_chars);
      if (!tracker.insert({peer, lamport, counter}, p.pos, RichtextChunk::text(text, text + n)))
        return false;
      text += n;
      counter += static_cast<dorv::common::Counter>(n);
      lamport += n;
    }
    return true;
  }
};

// The text the tracker shows.
std::string text_of(const Tracker& t, const Typed& typed) {
  std::string out;
  auto walk = t.rope().tree().iter();
  while (auto e = walk.next()) {
    if (e->is_activated() && e->content.is_text())
      out += typed.chars(e->content.start(), e->content.end());
  }
  return out;
}

void replay(std::string& doc, const EditingTrace& trace) {
  for (const Patch& p : trace.patches) {
    const std::size_t from = trace.ascii ? p.pos : utf8_byte_offset(doc, p.pos);
    if (p.deleted > 0) {
      const std::size_t to =
          trace.ascii ? p.pos + p.deleted : utf8_byte_offset(doc, p.pos + p.deleted);
      doc.erase(from, to - from);
    }
    doc.insert(from, p.inserted);
  }
}

bool run_sequential(const char* file) {
  const std::expected<EditingTrace, std::string> trace =
      dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  Typed typed;
  for (const Patch& p : trace->patches)
    typed.add(p.inserted);

  bool applied = true;
  Tracker kept = Tracker::new_with_unknown();
  VersionVector end;
  const double tracker_ns = best_of(kRounds, [&] {
    Tracker t = Tracker::new_with_unknown();
    Typist typist{t, 1};
    std::uint32_t text = 0;
    const double ns = ns_per_op(trace->patches.size(), [&] {
      for (const Patch& p : trace->patches)
        applied = typist.apply(p, text) && applied;
    });
    end = t.current_vv();
    kept = std::move(t);
    return ns;
  });
  const bool tracker_equal = applied && text_of(kept, typed) == trace->end_content;

  bool string_equal = false;
  const double string_ns = best_of(kRounds, [&] {
    std::string doc;
    const double ns = ns_per_op(trace->patches.size(), [&] { replay(doc, *trace); });
    string_equal = doc == trace->end_content;
    return ns;
  });

  std::vector<CrdtRopeDelta> diff;
  const double diff_ms = best_of(kRounds, [&] {
    const auto start = std::chrono::steady_clock::now();
    diff = kept.diff({}, end);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  });
  // From the empty version everything is inserted in order at the start.
  std::string from_diff;
  bool only_insertions = true;
  for (const CrdtRopeDelta& item : diff) {
    const auto* ins = std::get_if<CrdtRopeInsert>(&item);
    if (!ins || !ins->chunk.is_text()) {
      only_insertions = false;
      continue;
    }
    from_diff += typed.chars(ins->chunk.start(), ins->chunk.end());
  }

  std::printf("%s: %zu patches, %zu bytes at the end%s\n", file, trace->patches.size(),
              trace->end_content.size(), trace->ascii ? "" : " (not ASCII)");
  row("tracker, one peer's operations", tracker_ns, string_ns, "std::string insert/erase");
  std::printf("spans %u, id-index fragments %zu; end content equal: tracker %s, std::string %s\n",
              kept.rope().tree().leaves().size(), kept.id_to_cursor().fragment_count(),
              tracker_equal ? "yes" : "NO", string_equal ? "yes" : "NO");
  std::printf(
      "difference from the empty version to the end: %.2f ms, %zu items, text equal: %s\n\n",
      diff_ms, diff.size(), only_insertions && from_diff == trace->end_content ? "yes" : "NO");
  return tracker_equal && string_equal && only_insertions && from_diff == trace->end_content;
}

bool run_concurrent(const char* file) {
  const std::expected<dorv::bench::ConcurrentTrace, std::string> trace =
      dorv::bench::read_concurrent_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  // Each transaction's version before it, its first counter and Lamport
  // time: an agent's counters run on from its previous transaction.
  const std::size_t n = trace->txns.size();
  std::vector<VersionVector> before(n), after(n);
  std::vector<dorv::common::Lamport> lamport_before(n), lamport_after(n);
  std::vector<dorv::common::Counter> next(trace->agents, 0);
  std::vector<dorv::common::Counter> first(n);
  Typed typed;
  std::size_t patches = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const dorv::bench::ConcurrentTxn& txn = trace->txns[i];
    for (const std::size_t p : txn.parents) {
      for (const auto& [peer, c] : after[p])
        before[i].insert(peer, std::max(before[i].get_clamped(peer), c));
      lamport_before[i] = std::max(lamport_before[i], lamport_after[p]);
    }
    const dorv::common::PeerID peer = txn.agent + 1;
    if (before[i].get_clamped(peer) != next[txn.agent]) {
      std::fprintf(stderr, "%s: transaction %zu does not follow its agent's previous one\n", file,
                   i);
      return false;
    }
    first[i] = next[txn.agent];
    std::uint32_t atoms = 0;
    for (const Patch& p : txn.patches) {
      atoms += static_cast<std::uint32_t>(p.deleted + p.inserted_chars);
      typed.add(p.inserted);
    }
    patches += txn.patches.size();
    next[txn.agent] += static_cast<dorv::common::Counter>(atoms);
    after[i] = before[i];
    after[i].insert(peer, next[txn.agent]);
    lamport_after[i] = lamport_before[i] + atoms;
  }
  VersionVector end;
  for (std::size_t a = 0; a < trace->agents; ++a)
    end.insert(a + 1, next[a]);

  bool applied = true;
  Tracker kept = Tracker::new_with_unknown();
  const double ns = best_of(kRounds, [&] {
    Tracker t = Tracker::new_with_unknown();
    std::uint32_t text = 0;
    const double per = ns_per_op(patches, [&] {
      for (std::size_t i = 0; i < n; ++i) {
        t._checkout(before[i], false);
        Typist typist{t, trace->txns[i].agent + 1u, first[i], lamport_before[i]};
        for (const Patch& p : trace->txns[i].patches)
          applied = typist.apply(p, text) && applied;
      }
      t._checkout(end, false);
    });
    kept = std::move(t);
    return per;
  });
  const bool equal = applied && text_of(kept, typed) == trace->end_content;
  std::printf("%s: %zu transactions of %zu agents, %zu patches\n", file, n, trace->agents, patches);
  std::printf("%-34s %8.1f ns/op\n", "tracker, a checkout per transaction", ns);
  std::printf("spans %u, id-index fragments %zu; text equals endContent: %s\n\n",
              kept.rope().tree().leaves().size(), kept.id_to_cursor().fragment_count(),
              equal ? "yes" : "no");
  return applied;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    files.emplace_back(argv[i]);
  if (files.empty()) {
    for (const char* name :
         {"automerge-paper", "concurrent-clownschool", "concurrent-friendsforever"})
      files.push_back(std::string(TARNWICK_TRACES) + "/" + name + ".json.gz");
  }
  bool ok = true;
  for (const std::string& f : files) {
    const bool concurrent = f.find("concurrent") != std::string::npos;
    ok = (concurrent ? run_concurrent(f.c_str()) : run_sequential(f.c_str())) && ok;
  }
  return ok ? 0 : 1;
}
