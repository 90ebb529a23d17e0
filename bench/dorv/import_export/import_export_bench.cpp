// Import and export benchmark: each sequential editing trace (the largest
// first) applied to a document through its root text, one commit per
// transaction of the trace; the document exported as a snapshot, the
// snapshot imported into a new document, all its updates exported and
// imported into another. Every imported text is checked against the trace's
// endContent. Beside them, the same edits on a plain std::u32string.
//
// One line per trace and phase, in a fixed order, of key=value pairs: the
// phase's wall time, the blob's bytes where there is one, the peak resident
// memory during the phase (VmHWM, reset before each phase) and the machine's
// load average when the phase ended.
//
//   dorv_import_export_bench [trace.json.gz ...]
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../trace_input.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/handler/text_handler.h"
#include "tarnwick/json/json.h"

namespace {

using namespace dorv::internal;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kTraceDir = "/work/shared/bench-data/editing-traces/";
// Largest first (by their number of edits).
constexpr const char* kTraces[] = {"automerge-paper", "seph-blog1", "rustcode", "sveltecomponent"};

struct Patch {
  std::size_t pos;
  std::size_t deleted;
  std::string inserted;
};

struct Trace {
  std::string name;
  std::vector<std::vector<Patch>> txns;
  std::string end_content;
  std::size_t edits = 0;
};

Trace read_trace(const std::string& path, std::string name) {
  const auto json = tarnwick::json::parse_strict(dorv::bench::read_gzip(path.c_str()));
  if (!json) {
    std::fprintf(stderr, "bad trace %s: %s\n", path.c_str(), json.error().c_str());
    std::exit(1);
  }
  Trace trace;
  trace.name = std::move(name);
  for (const auto& txn : (*json)["txns"]) {
    std::vector<Patch>& patches = trace.txns.emplace_back();
    for (const auto& patch : txn["patches"]) {
      patches.push_back(
          {patch[0].get<std::size_t>(), patch[1].get<std::size_t>(), patch[2].get<std::string>()});
      ++trace.edits;
    }
  }
  trace.end_content = (*json)["endContent"].get<std::string>();
  return trace;
}

// The peak is reset to the resident size of the moment, so what the
// allocator still holds of earlier phases is handed back first.
void reset_peak_memory() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + "," + five + "," + fifteen;
}

struct Phase {
  Clock::time_point start;
  Phase() {
    reset_peak_memory();
    start = Clock::now();
  }

  void report(const Trace& trace, const char* name, long long bytes) const {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("trace=%s phase=%s edits=%zu ms=%.1f bytes=%lld vmhwm_kib=%ld load=%s\n",
                trace.name.c_str(), name, trace.edits, ms, bytes, peak_memory_kib(),
                load_average().c_str());
    std::fflush(stdout);
  }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

TextHandler text_of(const DorvDoc& doc) {
  const auto id = dorv::common::ContainerID::new_root("text", dorv::common::ContainerType::text());
  return TextHandler(BasicHandler(id, doc, doc->arena.register_container(id)));
}

void commit(const DorvDoc& doc) {
  CommitOutcome outcome = doc->commit_internal(CommitOptions(), true);
  outcome.guard.reset();
  doc->renew_txn_if_auto_commit(std::move(outcome.next_options));
}

DorvDoc new_doc() {
  DorvDoc doc;
  doc->start_auto_commit();
  return doc;
}

void check_text(const DorvDoc& doc, const Trace& trace, const char* phase) {
  const auto text = text_of(doc).to_string();
  if (!text || *text != trace.end_content) {
    fail(trace.name + ": the text after " + phase + " is not endContent");
  }
}

void import_checked(const Bytes& blob, const Trace& trace, const char* phase, DorvDoc& into) {
  if (auto status = into->import_with(blob, dorv::common::InternalString("")); !status) {
    fail(trace.name + ": " + phase + ": " + status.error().message());
  }
}

void run(const Trace& trace) {
  {
    Phase phase;
    std::u32string text;
    for (const auto& txn : trace.txns) {
      for (const Patch& p : txn) {
        text.erase(p.pos, p.deleted);
        std::u32string inserted;
        for (std::size_t i = 0; i < p.inserted.size();) {
          const auto c = static_cast<unsigned char>(p.inserted[i]);
          const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
          char32_t v = n == 1 ? c : c & (0x7F >> n);
          for (int k = 1; k < n; ++k) {
            v = (v << 6) | (static_cast<unsigned char>(p.inserted[i + k]) & 0x3F);
          }
          inserted.push_back(v);
          i += n;
        }
        text.insert(p.pos, inserted);
      }
    }
    phase.report(trace, "u32string_apply", -1);
    if (text.size() != dorv::bench::unicode_len(trace.end_content)) {
      fail(trace.name + ": the plain string does not reach endContent");
    }
  }

  DorvDoc source = new_doc();
  {
    Phase phase;
    const TextHandler text = text_of(source);
    for (const auto& txn : trace.txns) {
      for (const Patch& p : txn) {
        if (p.deleted > 0) {
          if (auto done = text.delete_(p.pos, p.deleted, PosType::Unicode); !done) {
            fail(trace.name + ": delete: " + done.error().message());
          }
        }
        if (!p.inserted.empty()) {
          if (auto done = text.insert(p.pos, p.inserted, PosType::Unicode); !done) {
            fail(trace.name + ": insert: " + done.error().message());
          }
        }
      }
      commit(source);
    }
    phase.report(trace, "apply", -1);
  }
  check_text(source, trace, "apply");

  Bytes snapshot;
  {
    Phase phase;
    auto blob = source->export_blob(encoding::ExportMode::snapshot());
    if (!blob) {
      fail(trace.name + ": snapshot export: " + blob.error().message());
    }
    snapshot = std::move(*blob);
    phase.report(trace, "export_snapshot", static_cast<long long>(snapshot.size()));
  }
  {
    DorvDoc copy = new_doc();
    Phase phase;
    import_checked(snapshot, trace, "snapshot import", copy);
    phase.report(trace, "import_snapshot", static_cast<long long>(snapshot.size()));
    check_text(copy, trace, "the snapshot import");
  }
  Bytes updates;
  {
    Phase phase;
    auto blob = source->export_blob(encoding::ExportMode::updates({}));
    if (!blob) {
      fail(trace.name + ": updates export: " + blob.error().message());
    }
    updates = std::move(*blob);
    phase.report(trace, "export_updates", static_cast<long long>(updates.size()));
  }
  {
    DorvDoc copy = new_doc();
    Phase phase;
    import_checked(updates, trace, "updates import", copy);
    phase.report(trace, "import_updates", static_cast<long long>(updates.size()));
    check_text(copy, trace, "the updates import");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> paths;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      paths.emplace_back(argv[i], argv[i]);
    }
  } else {
    for (const char* name : kTraces) {
      paths.emplace_back(std::string(kTraceDir) + name + ".json.gz", name);
    }
  }
  for (const auto& [path, name] : paths) {
    const Trace trace = read_trace(path, name);
    run(trace);
  }
  return 0;
}
