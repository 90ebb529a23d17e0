// Operation-log benchmark: the largest sequential editing trace as imported
// changes of one peer (one a second, so none folds into another) through
// OpLog::insert_new_change; the history's image
// (encode_all: time and bytes); opening it again (decode_change_store, which
// checks every block header, then a first lookup); and every block shipped as
// an update, its changes imported in shuffled batches of 1,000 (each batch in
// lamport order, as a decoder hands it over), changes that arrive before the
// ones they follow waiting among the pending changes.
//
// Limits printed in the same run: a memcpy of the image, the trace's inserted
// and final text bytes, and the image's bytes per edit.
//
//   dorv_oplog_bench [trace.json.gz]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "dorv/common/leb128.h"
#include "dorv/internal/oplog/oplog.h"
#include "trace_changes.h"

namespace {

using namespace dorv::internal;
using dorv::common::ID;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The per-change import loop of a decoded batch: known changes dropped, the
// rest inserted when their peer and dependencies are held, else parked; then
// what they release.
void import_batch(OpLog& log, std::vector<Change> changes) {
  std::vector<ID> stack;
  AppliedRanges applied;
  std::vector<Change> aside;
  for (Change& c : changes) {
    if (log.vv().get(c.id.peer).value_or(0) >= c.end_counter()) {
      continue;
    }
    stack.push_back(c.id_last());
    if (log.vv().get_clamped(c.id.peer) >= c.id.counter) {
      if (const auto lamport = log.dag().get_change_lamport_from_deps(c.deps)) {
        c.lamport = *lamport;
        auto trimmed = log.trim_the_known_part_of_change(std::move(c));
        if (trimmed && !log.insert_imported_change(std::move(*trimmed))) {
          std::fprintf(stderr, "the history refused a change of the trace\n");
          std::exit(1);
        }
        continue;
      }
    }
    aside.push_back(std::move(c));
  }
  log.try_apply_pending(stack, applied);
  log.import_unknown_lamport_pending_changes(std::move(aside), applied);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : bench::kDefaultTrace;
  SharedArena arena;
  const auto text = arena.register_container(
      dorv::common::ContainerID::new_root("text", dorv::common::ContainerType::text()));
  auto made = bench::trace_changes(path, arena, text);
  const std::size_t n = made.changes.size();
  // One edit a second: imported changes stay one change per edit (the store
  // folds an imported change into the one before only when it is not later).
  for (std::size_t i = 0; i < n; ++i) {
    made.changes[i].timestamp = static_cast<std::int64_t>(i);
  }

  OpLog log(arena, Configure());
  auto t0 = Clock::now();
  for (Change& c : made.changes) {
    log.insert_new_change(std::move(c), false);
  }
  const auto insert_time = Clock::now() - t0;

  t0 = Clock::now();
  const auto image = log.change_store().encode_all(log.vv(), log.frontiers());
  const auto encode_time = Clock::now() - t0;
  if (!image) {
    std::fprintf(stderr, "encode_all failed: %s\n", image.error().message().c_str());
    return 1;
  }
  std::vector<std::uint8_t> copy(image->size());
  t0 = Clock::now();
  std::memcpy(copy.data(), image->data(), image->size());
  const auto memcpy_time = Clock::now() - t0;

  OpLog opened{SharedArena(), Configure()};
  t0 = Clock::now();
  if (auto ok = opened.decode_change_store(*image); !ok) {
    std::fprintf(stderr, "decode_change_store failed: %s\n", ok.error().message().c_str());
    return 1;
  }
  const auto open_time = Clock::now() - t0;
  t0 = Clock::now();
  const auto last = opened.get_lamport_at(ID{bench::kTracePeer, made.atoms - 1});
  const auto lookup_time = Clock::now() - t0;
  if (last != log.get_lamport_at(ID{bench::kTracePeer, made.atoms - 1})) {
    std::fprintf(stderr, "the opened history answers differently\n");
    return 1;
  }

  // Every block as an update: the run of length-prefixed blocks.
  ChangeStore shipped = ChangeStore::new_mem(arena, std::make_shared<std::atomic<std::int64_t>>(0));
  log.change_store().visit_all_changes(
      [&](const Change& c) { shipped.insert_change_inner(c, false, false, nullptr); });
  std::vector<std::uint8_t> run;
  encode_blocks_in_store(shipped, arena, run);
  SharedArena receiver_arena;
  OpLog receiver(receiver_arena, Configure());
  t0 = Clock::now();
  std::vector<Change> decoded;
  dorv::bytes::ByteView rest = run;
  std::size_t blocks = 0;
  while (!rest.empty()) {
    const auto len = static_cast<std::size_t>(*dorv::common::read_uleb128_u64(rest));
    auto changes = ChangeStore::decode_block_bytes(
        dorv::bytes::BytesSlice::from_bytes(rest.subspan(0, len)), receiver_arena, receiver.vv());
    if (!changes) {
      std::fprintf(stderr, "a shipped block does not decode\n");
      return 1;
    }
    decoded.insert(decoded.end(), std::make_move_iterator(changes->begin()),
                   std::make_move_iterator(changes->end()));
    rest = rest.subspan(len);
    ++blocks;
  }
  const auto decode_updates_time = Clock::now() - t0;
  std::mt19937 rng(43);
  std::shuffle(decoded.begin(), decoded.end(), rng);
  std::size_t peak_pending = 0;
  t0 = Clock::now();
  for (std::size_t at = 0; at < decoded.size(); at += 1000) {
    std::vector<Change> batch(
        std::make_move_iterator(decoded.begin() + static_cast<long>(at)),
        std::make_move_iterator(decoded.begin() +
                                static_cast<long>(std::min(decoded.size(), at + 1000))));
    std::stable_sort(batch.begin(), batch.end(),
                     [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
    import_batch(receiver, std::move(batch));
    peak_pending = std::max(peak_pending, receiver.pending_changes().size());
  }
  const auto import_time = Clock::now() - t0;
  if (!(receiver.vv() == log.vv()) || !receiver.pending_changes().empty()) {
    std::fprintf(stderr, "the shuffled import did not arrive at the same version\n");
    return 1;
  }

  std::printf("trace: %s\n", path);
  std::printf("edits: %zu (%d atoms); inserted text %zu bytes, final text %zu bytes\n", n,
              made.atoms, made.inserted_bytes, made.final_bytes);
  std::printf("insert_new_change (imported): %8.1f ns per change (%.1f ms)\n",
              ms(insert_time) * 1e6 / static_cast<double>(n), ms(insert_time));
  std::printf("encode_all: %8.2f ms, %zu bytes (%.2f bytes per edit); memcpy of it: %.3f ms\n",
              ms(encode_time), image->size(),
              static_cast<double>(image->size()) / static_cast<double>(n), ms(memcpy_time));
  std::printf("decode_change_store: %8.3f ms; first lookup after it: %.3f ms\n", ms(open_time),
              ms(lookup_time));
  std::printf(
      "updates: %zu blocks, %zu changes decoded in %.2f ms; imported in shuffled batches "
      "of 1,000 in %.2f ms (pending peak %zu)\n",
      blocks, decoded.size(), ms(decode_updates_time), ms(import_time), peak_pending);
  return 0;
}
