// The diff calculation on real editing traces. The largest sequential trace
// becomes one peer's history (a change per patch: a deletion naming the
// element at its position, then the typed text); that history is imported
// into an empty document with one calculation from the empty version and
// one application of its difference, then the document is checked out to
// the middle of the history and back with its long-lived calculator. The
// concurrent traces become one change per transaction and are merged into
// empty documents in two delivery orders (the trace's, and the reverse, in
// which every change waits for its dependencies). Each text is compared with
// the end content the trace gives; std::string replays the sequential trace
// in the same run. Prints milliseconds (the best of three rounds; for the
// checkouts the first round, which builds the checkout calculator's
// tracker, apart and the best of the other two) and the machine's load
// beside them.
//
//   dorv_diff_calc_bench [sequential.json.gz [concurrent.json.gz ...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "../tracker/concurrent_trace.h"
#include "dorv/internal/container/richtext/tracker/tracker.h"
#include "dorv/internal/diff_calc/diff_calc.h"
#include "dorv/internal/oplog/oplog.h"
#include "dorv/internal/state/doc_state.h"

namespace {

using dorv::btree::bench::EditingTrace;
using dorv::btree::bench::Patch;
using dorv::btree::bench::utf8_byte_offset;
using namespace dorv::internal;

constexpr int kRounds = 3;

// The first three fields of /proc/loadavg.
std::string loadavg() {
  // The fields stay text, since they are just printed. If the file cannot be read they are empty
  // and the result is two spaces.
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Times one call of `f`, whose result, if any, is dropped; callers bring results out through
// captured variables.
template <typename F>
double ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Here `f` does its own timing and returns milliseconds, so it can prepare a round outside the
// measured part, as the string replay does when it clears its text.
template <typename F>
double best_ms(F&& f) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i)
    best = std::min(best, f());
  return best;
}

// What all documents of one run have in common. The changes hold slices of this arena and its
// container index, so documents that import them are built on the same arena. `text` is
// initialized from `arena`, which therefore has to be declared first.
struct Shared {
  SharedArena arena;
  Configure config;
  ContainerIdx text = arena.register_container(
      dorv::common::ContainerID::new_root("text", dorv::common::ContainerType::text()));
};

// A peer typing one transaction's patches: the change it makes, with the
// tracker showing its text for the ids a deletion names.
void type_into(Shared& s, tracker::Tracker& ids, Change& c, const std::vector<Patch>& patches) {
  dorv::common::Counter counter = c.id.counter;
  dorv::common::Lamport lamport = c.lamport;
  for (const Patch& p : patches) {
    if (p.deleted > 0) {
      // The id is looked up before delete_range, because afterwards the element at this position
      // is another one. If the tracker has no real element there, the default id is used.
      const auto target = ids.rope().active_real_span_at(p.pos);
      const dorv::common::ID at = target ? target->first : dorv::common::ID{};
      (void)ids.delete_range({c.id.peer, counter}, at, p.pos, p.deleted, false);
      c.ops.push(
          Op(counter, s.text,
             InnerListOp(DeleteSpanWithId{at, DeleteSpan{static_cast<std::int64_t>(p.pos),
                                                         static_cast<std::int64_t>(p.deleted)}})));
      counter += static_cast<dorv::common::Counter>(p.deleted);
      lamport += static_cast<dorv::common::Lamport>(p.deleted);
    }
    if (p.inserted_chars > 0) {
      // The typed text goes into the shared arena once; the tracker then takes its unicode range,
      // and the operation takes the bytes with the start of that range.
      const AllocatedStr str = s.arena.alloc_str_with_slice(p.inserted);
      const auto n = static_cast<std::uint32_t>(p.inserted_chars);
      (void)ids.insert({c.id.peer, lamport, counter}, p.pos,
                       tracker::RichtextChunk::text(str.unicode.start, str.unicode.end));
      c.ops.push(Op(counter, s.text,
                    InnerListOp(list_op::InsertText{str.bytes, str.unicode.start, n,
                                                    static_cast<std::uint32_t>(p.pos)})));
      counter += static_cast<dorv::common::Counter>(n);
      lamport += n;
    }
  }
}

// A history and a state side by side. Neither updates the other: import_all fills the history, and
// the state moves when diff_and_apply is called.
struct Doc {
  explicit Doc(Shared& s)
      : oplog(std::make_unique<OpLog>(s.arena, s.config)),
        state(std::make_unique<state::DocState>(
            s.arena, s.config, std::make_shared<std::atomic<dorv::common::PeerID>>(99))) {}
  std::unique_ptr<OpLog> oplog;
  std::unique_ptr<state::DocState> state;
  // Lives as long as the document, so what it builds in one checkout is there for the next.
  // Imports use a separate calculator made for one use.
  DiffCalculator checkout{RetainMode::persist};

  // Moves the state from one version to another. Each version is given twice, as vector and as
  // frontiers, and both have to name the same one; `from` has to be where the state stands now,
  // since the difference is applied on top of it. Answers false if the calculation or the
  // application fails.
  bool diff_and_apply(DiffCalculator& calc, const VersionVector& from, const Frontiers& from_fr,
                      const VersionVector& to, const Frontiers& to_fr, TriggerKind trigger) {
    auto out = calc.calc_diff_internal(*oplog, from, from_fr, to, to_fr);
    if (!out)
      return false;
    // Moving `diffs` out leaves `mode` untouched, so the order in which the two arguments are
    // evaluated does not matter.
    return state
        ->apply_diff(InternalDocDiff{dorv::common::InternalString(""), trigger,
                                     std::move(out->diffs), to_fr},
                     out->mode)
        .has_value();
  }
  std::string text(ContainerIdx idx) {
    auto v = state->store().get_value(idx);
    // A missing value, a null one and one that is not a string all read as empty text.
    if (!v || !*v)
      return {};
    const auto* s = (*v)->get<dorv::common::DorvStringValue>();
    return s ? std::string(s->get()) : std::string();
  }
};

// Imports `changes` in the order given into an empty document (a change
// whose dependencies are missing waits), then one calculation and its
// application; answers the milliseconds of each and the text.
struct Import {
  double history_ms = 0;
  double diff_ms = 0;
  std::string text;
  std::unique_ptr<Doc> doc;
};

Import import_all(Shared& s, const std::vector<Change>& changes) {
  Import out;
  out.doc = std::make_unique<Doc>(s);
  Doc& d = *out.doc;
  out.history_ms = ms([&] {
    std::vector<dorv::common::ID> stack;
    AppliedRanges applied;
    std::vector<Change> aside;
    for (const Change& c : changes) {
      // A change goes in at once under two conditions: its dependencies are known, and it starts
      // exactly where the peer's known history ends. With an end of 5, counter 5 is taken and
      // counter 8 is put aside.
      if (d.oplog->dag().get_change_lamport_from_deps(c.deps) &&
          d.oplog->vv().get_clamped(c.id.peer) == c.id.counter) {
        Change copy = c;
        // The Lamport value is worked out again from the dependencies this history holds, and the
        // one stored in the change is not relied on.
        copy.lamport = *d.oplog->dag().get_change_lamport_from_deps(c.deps);
        d.oplog->insert_new_change(std::move(copy), false);
        stack.push_back(c.id_last());
        d.oplog->try_apply_pending(stack, applied);
      } else {
        aside.push_back(c);
      }
    }
    // Runs once, after the loop, with all that was put aside. In reversed order that is each
    // change with a dependency, as its dependencies come later in the list.
    d.oplog->import_unknown_lamport_pending_changes(std::move(aside), applied);
  });
  DiffCalculator once(RetainMode::once);
  bool ok = false;
  out.diff_ms = ms([&] {
    // The target is read from the history, so this has to come after the import above; the start
    // is the empty version, which is where a new state stands.
    ok = d.diff_and_apply(once, {}, {}, d.oplog->vv(), d.oplog->frontiers(), TriggerKind::import);
  });
  // A failure gives a text that the comparison with the end content then rejects, so no separate
  // flag is returned.
  out.text = ok ? d.text(s.text) : "(refused)";
  return out;
}

void replay(std::string& doc, const EditingTrace& trace) {
  for (const Patch& p : trace.patches) {
    // Patches count characters while std::string counts bytes. For ASCII the two are equal;
    // otherwise the offset is looked up: in "éa", position 1 is byte 2.
    const std::size_t from = trace.ascii ? p.pos : utf8_byte_offset(doc, p.pos);
    if (p.deleted > 0) {
      // The end is looked up before the erase, while the old text is still there. `from` stays
      // valid afterwards, as nothing in front of it changes.
      const std::size_t to =
          trace.ascii ? p.pos + p.deleted : utf8_byte_offset(doc, p.pos + p.deleted);
      doc.erase(from, to - from);
    }
    doc.insert(from, p.inserted);
  }
}

bool run_sequential(const char* file) {
  const auto trace = dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  Shared s;
  std::vector<Change> changes;
  tracker::Tracker ids = tracker::Tracker::new_with_unknown();
  Frontiers head;
  dorv::common::Counter counter = 0;
  dorv::common::Lamport lamport = 0;
  for (const Patch& p : trace->patches) {
    // A patch that does nothing would make a change without operations or ids. Skipping it means
    // that indexes of changes and patches can differ, which matters for the middle below.
    if (p.deleted + p.inserted_chars == 0)
      continue;
    Change c;
    c.id = {1, counter};
    c.lamport = lamport;
    // Each change depends on the one before it, which makes the history a single chain; the first
    // has no dependencies.
    c.deps = head;
    c.timestamp = static_cast<std::int64_t>(changes.size());
    type_into(s, ids, c, {p});
    counter = static_cast<dorv::common::Counter>(c.end_counter());
    lamport = static_cast<dorv::common::Lamport>(c.lamport_end());
    head = Frontiers(c.id_last());
    changes.push_back(std::move(c));
  }

  Import best;
  double import_ms = 1e300, history_ms = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    Import run = import_all(s, changes);
    history_ms = std::min(history_ms, run.history_ms);
    // The round with the fastest calculation also hands over its document for the checkouts. The
    // history time is a minimum of its own and may come from another round.
    if (run.diff_ms < import_ms) {
      import_ms = run.diff_ms;
      best = std::move(run);
    }
  }
  Doc& d = *best.doc;
  const Frontiers end_fr = d.oplog->frontiers();
  const VersionVector end_vv = d.oplog->vv();
  // The middle includes the change at this index: with 7 changes it is index 3, so four changes
  // are in.
  const Frontiers mid_fr(changes[changes.size() / 2].id_last());
  const VersionVector mid_vv = *d.oplog->dag().frontiers_to_vv(mid_fr);
  std::string middle_text;
  bool checkouts_ok = true;
  // The first round builds the calculator's tracker; the later ones read
  // from it.
  double to_middle = 1e300, back = 1e300, first_to_middle = 0, first_back = 0;
  // Each checkout starts where the previous one ended: end to middle, then middle to end. Leaving
  // one out would hand the next a `from` version the state is not at.
  for (int i = 0; i < kRounds; ++i) {
    const double there = ms([&] {
      // The call stands left of &&, so it runs even after an earlier failure and the rounds stay
      // alike.
      checkouts_ok =
          d.diff_and_apply(d.checkout, end_vv, end_fr, mid_vv, mid_fr, TriggerKind::checkout) &&
          checkouts_ok;
    });
    // The text is read between the two timings, so building the string counts in neither.
    middle_text = d.text(s.text);
    const double again = ms([&] {
      checkouts_ok =
          d.diff_and_apply(d.checkout, mid_vv, mid_fr, end_vv, end_fr, TriggerKind::checkout) &&
          checkouts_ok;
    });
    if (i == 0) {
      first_to_middle = there;
      first_back = again;
    } else {
      to_middle = std::min(to_middle, there);
      back = std::min(back, again);
    }
  }
  // The middle as the trace has it.
  std::string expected_middle;
  {
    EditingTrace half = *trace;
    std::size_t kept = 0, made = 0;
    for (const Patch& p : trace->patches) {
      ++kept;
      // Counts the patches that made a change until the middle change is reached, while `kept`
      // counts the empty ones too. With 7 changes it stops at the fourth patch that did something,
      // and that patch is included.
      if (p.deleted + p.inserted_chars > 0 && ++made == changes.size() / 2 + 1)
        break;
    }
    half.patches.resize(kept);
    replay(expected_middle, half);
  }
  std::string doc;
  const double string_ms = best_ms([&] {
    doc.clear();
    return ms([&] { replay(doc, *trace); });
  });

  std::printf("%s: %zu patches, %zu changes (load %s)\n", file, trace->patches.size(),
              changes.size(), loadavg().c_str());
  std::printf("  history of the changes into an empty document %9.2f ms\n", history_ms);
  std::printf("  import: one diff calculation and apply_diff  %9.2f ms (goal < 75 ms)\n",
              import_ms);
  std::printf("  first checkout to the middle and back        %9.2f ms, %.2f ms\n", first_to_middle,
              first_back);
  std::printf("  checkout to the middle                       %9.2f ms (goal < 20 ms)\n",
              to_middle);
  std::printf("  checkout back to the end                     %9.2f ms (goal < 20 ms)\n", back);
  std::printf("  std::string replay of the patches            %9.2f ms\n", string_ms);
  // Two readings are compared: the text right after the import, and the text now, after the
  // checkouts have returned to the end.
  const bool end_equal = d.text(s.text) == trace->end_content && best.text == trace->end_content;
  std::printf("  text equals endContent: %s; middle equals the replayed middle: %s\n\n",
              end_equal ? "yes" : "NO",
              checkouts_ok && middle_text == expected_middle ? "yes" : "NO");
  // The replayed string has to match the end content as well, which shows that patches and end
  // content agree before a difference is put down to the document.
  return end_equal && checkouts_ok && middle_text == expected_middle && doc == trace->end_content;
}

bool run_concurrent(const char* file) {
  const auto trace = dorv::bench::read_concurrent_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  Shared s;
  const std::size_t n = trace->txns.size();
  // Version and Lamport value right after each transaction, by index, for its children to start
  // from.
  std::vector<VersionVector> after(n);
  std::vector<dorv::common::Lamport> lamport_after(n);
  std::vector<dorv::common::Counter> next(trace->agents, 0);
  std::vector<Change> changes;
  // Index of the change a transaction made; SIZE_MAX stands for one that made none.
  std::vector<std::size_t> change_of(n, SIZE_MAX);
  tracker::Tracker ids = tracker::Tracker::new_with_unknown();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& txn = trace->txns[i];
    VersionVector before;
    dorv::common::Lamport lamport = 0;
    std::vector<dorv::common::ID> deps;
    for (const std::size_t p : txn.parents) {
      for (const auto& [peer, c] : after[p])
        before.insert(peer, std::max(before.get_clamped(peer), c));
      lamport = std::max(lamport, lamport_after[p]);
    }
    // Agents count from 0 and peers here from 1.
    const dorv::common::PeerID peer = txn.agent + 1;
    Change c;
    c.id = {peer, next[txn.agent]};
    c.lamport = lamport;
    c.timestamp = static_cast<std::int64_t>(i);
    // One tracker serves all agents, so it is first set to what this agent had seen. Without that,
    // concurrent edits would shift the positions and deletions would name other elements.
    ids._checkout(before, false);
    type_into(s, ids, c, txn.patches);
    // Dependencies: the last change of each parent.
    for (const std::size_t p : txn.parents) {
      if (change_of[p] != SIZE_MAX)
        deps.push_back(changes[change_of[p]].id_last());
    }
    // A peer's changes have to form a chain. If no dependency is by this peer, its previous id is
    // added: with 12 as the next counter, that is 11.
    if (next[txn.agent] > 0 &&
        std::none_of(deps.begin(), deps.end(), [&](const auto& id) { return id.peer == peer; }))
      deps.push_back({peer, next[txn.agent] - 1});
    c.deps = Frontiers::from_ids(deps);
    // Set before the early exit below, so that a transaction without operations still passes its
    // parents' version on to its children.
    after[i] = before;
    if (c.ops.empty()) {
      lamport_after[i] = lamport;
      continue;
    }
    next[txn.agent] = static_cast<dorv::common::Counter>(c.end_counter());
    after[i].insert(peer, next[txn.agent]);
    lamport_after[i] = static_cast<dorv::common::Lamport>(c.lamport_end());
    // The index has to be taken before the push, while the size is still the place the change will
    // get.
    change_of[i] = changes.size();
    changes.push_back(std::move(c));
  }
  // In a full copy from last to first, children arrive before their parents.
  std::vector<Change> reversed(changes.rbegin(), changes.rend());
  std::printf("%s: %zu transactions of %zu agents, %zu changes (load %s)\n", file, n, trace->agents,
              changes.size(), loadavg().c_str());
  bool ok = true;
  // Pairs of a name and a pointer, so the loop does not copy the lists of changes.
  for (const auto& [name, order] :
       {std::pair{"trace order", &changes}, std::pair{"reversed", &reversed}}) {
    double history_ms = 1e300, diff_ms = 1e300;
    std::string text;
    for (int i = 0; i < kRounds; ++i) {
      Import run = import_all(s, *order);
      history_ms = std::min(history_ms, run.history_ms);
      diff_ms = std::min(diff_ms, run.diff_ms);
      // The text of the last round is the one compared; the times are the best of the rounds.
      text = run.text;
    }
    const bool equal = text == trace->end_content;
    ok = ok && equal;
    std::printf("  %-12s history %8.2f ms, diff and apply %8.2f ms; text equals endContent: %s\n",
                name, history_ms, diff_ms, equal ? "yes" : "NO");
  }
  std::printf("\n");
  return ok;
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
    // The name decides how a file is read. The whole path is searched, so "concurrent" in a
    // directory name counts too.
    const bool concurrent = f.find("concurrent") != std::string::npos;
    // The run stands left of &&, so a failure does not stop the files after it; it shows in the
    // exit code at the end.
    ok = (concurrent ? run_concurrent(f.c_str()) : run_sequential(f.c_str())) && ok;
  }
  return ok ? 0 : 1;
}
