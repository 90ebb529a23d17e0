// An editing trace replayed on the tree beside `std::string`, in one run. The
// tree holds runs of characters: an insertion finds its position with a
// `LengthFinder` and goes in at that cursor (`insert_by_path`, absorbed by
// the run there when it has room); a deletion empties the runs of its range
// with `update` in one replay and takes them out with a `Drain` in another.
// The string replays the same patches with insert and erase. Every replay
// must end with the trace's end content. Prints nanoseconds per edit (the
// best of five rounds) and heap bytes per character of the result.
//
//   dorv_btree_trace_bench [trace.json.gz]   (default: automerge-paper)
#include <cstdio>
#include <memory>
#include <string>

#include "char_runs.h"
#include "dorv/btree/btree.h"
#include "editing_trace.h"
#include "measure.h"

namespace {

using namespace dorv::btree;
using namespace dorv::btree::bench;

using Tree = BTree<CharRunTrait>;
using ByLength = LengthFinder<CacheIsLength>;

// The largest sequential trace (259,778 edits), found at configure time.
constexpr const char* kDefaultTrace = TARNWICK_DEFAULT_TRACE;

// Each replay runs this many times on a fresh tree or string; the fastest
// round counts (the others met a busier machine).
constexpr int kRounds = 5;

enum class Deletion { ByUpdate, ByDrain };

std::optional<QueryOutcome> at(const Tree& tree, std::size_t pos) {
  return tree.query_with_finder_return(ByLength(pos)).first;
}

void replay(Tree& tree, const EditingTrace& trace, Deletion deletion) {
  for (const Patch& p : trace.patches) {
    if (p.deleted > 0) {
      if (deletion == Deletion::ByUpdate) {
        tree.update(at(tree, p.pos)->cursor, at(tree, p.pos + p.deleted)->cursor,
                    [](CharRun& r) -> std::optional<std::int64_t> {
                      const auto gone = static_cast<std::int64_t>(r.chars);
                      r.text.clear();
                      r.chars = 0;
                      return -gone;
                    });
      } else {
        Drain<CharRunTrait> taken(tree, at(tree, p.pos), at(tree, p.pos + p.deleted));
      }
    }
    if (p.inserted_chars > 0) {
      CharRun run{p.inserted, p.inserted_chars};
      if (const std::optional<QueryOutcome> found = at(tree, p.pos))
        tree.insert_by_path(found->cursor, std::move(run));
      else
        tree.push(std::move(run));
    }
  }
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

std::string content(const Tree& tree) {
  std::string out;
  auto it = tree.iter();
  while (const auto run = it.next())
    out += run->text;
  return out;
}

struct TreeRun {
  double ns_per_edit = 0;
  double bytes_per_char = 0;
  std::size_t leaves = 0;
  bool equal = false;
};

TreeRun run_tree(const EditingTrace& trace, Deletion deletion) {
  TreeRun out;
  out.ns_per_edit = best_of(kRounds, [&] {
    const std::size_t heap_before = heap_in_use();
    auto tree = std::make_unique<Tree>();
    const double ns = ns_per_op(trace.patches.size(), [&] { replay(*tree, trace, deletion); });
    const auto chars = static_cast<double>(tree->root_cache());
    out.bytes_per_char = static_cast<double>(heap_in_use() - heap_before) / chars;
    out.leaves = tree->leaves().size();
    out.equal = content(*tree) == trace.end_content;
    return ns;
  });
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : kDefaultTrace;
  const std::expected<EditingTrace, std::string> trace = read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return 2;
  }
  const std::size_t chars = utf8_length(trace->end_content);

  const TreeRun by_update = run_tree(*trace, Deletion::ByUpdate);
  const TreeRun by_drain = run_tree(*trace, Deletion::ByDrain);

  double string_bytes = 0;
  bool string_equal = false;
  const double string_ns = best_of(kRounds, [&] {
    const std::size_t heap_before = heap_in_use();
    auto doc = std::make_unique<std::string>();
    const double ns = ns_per_op(trace->patches.size(), [&] { replay(*doc, *trace); });
    string_bytes = static_cast<double>(heap_in_use() - heap_before) / static_cast<double>(chars);
    string_equal = *doc == trace->end_content;
    return ns;
  });

  std::printf("%s: %zu edits, %zu characters at the end\n", file, trace->patches.size(), chars);
  row("tree, deletions by update", by_update.ns_per_edit, string_ns, "std::string insert/erase");
  row("tree, deletions by Drain", by_drain.ns_per_edit, string_ns, "std::string insert/erase");
  bytes_row("tree after update replay", by_update.bytes_per_char, string_bytes, "std::string",
            "char");
  bytes_row("tree after Drain replay", by_drain.bytes_per_char, string_bytes, "std::string",
            "char");
  std::printf("leaves at the end: %zu (update), %zu (Drain); %.1f characters per leaf\n",
              by_update.leaves, by_drain.leaves,
              static_cast<double>(chars) / static_cast<double>(by_drain.leaves));
  std::printf("end content equal: update %s, Drain %s, std::string %s\n",
              by_update.equal ? "yes" : "NO", by_drain.equal ? "yes" : "NO",
              string_equal ? "yes" : "NO");
  return by_update.equal && by_drain.equal && string_equal ? 0 : 1;
}
