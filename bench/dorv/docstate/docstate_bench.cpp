// Opening a document's state. A document holds the text of an editing trace
// (default: automerge-paper, the largest sequential trace, typed as local
// edits) and a tree of 10,000 nodes. Printed, each the best of five rounds:
// - flush and export: both states re-encoded into their records and the
//   store's image written (ms, image bytes);
// - open: a new document state takes the image, then answers the text's
//   length and value (ms; the goal is under 1 ms);
// beside two limits on the same image in the same run: a memcpy of it and an
// LZ4 frame decompression of it.
//
//   dorv_docstate_bench [trace.json.gz]
#include <lz4frame.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "dorv/internal/state/doc_state.h"

namespace {

using dorv::common::ContainerID;
using dorv::common::ContainerType;
using dorv::internal::ContainerIdx;
using dorv::internal::SharedArena;
namespace state = dorv::internal::state;

constexpr int kRounds = 5;
constexpr std::size_t kTreeNodes = 10'000;

// Times the whole of `f`, including the destruction of its local objects, so work that should not
// count has to stay outside the lambda.
template <typename F>
double best_ms(F&& f) {
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return best;
}

// Results are added here because a volatile write may not be dropped, which keeps the compiler
// from removing the measured work.
volatile std::size_t sink = 0;

// A new cell per call, so the document and the states opened later do not share a peer id
// variable.
state::PeerCell peer_cell() {
  return std::make_shared<std::atomic<dorv::common::PeerID>>(1);
}

// Types the trace into the text state.
bool type_trace(dorv::internal::RichtextState& text,
                const dorv::btree::bench::EditingTrace& trace) {
  dorv::bytes::AppendOnlyBytes buffer;
  std::uint32_t lamport = 0;
  std::int32_t counter = 0;
  for (const auto& p : trace.patches) {
    if (p.deleted > 0) {
      const auto ranges =
          text.get_text_entity_ranges(p.pos, p.deleted, dorv::internal::PosType::Unicode);
      // Goes from the last range to the first: draining a range can shift the entity indexes after
      // it, while those in front stay as they were looked up.
      for (std::size_t i = ranges.size(); i-- > 0;)
        text.drain_by_entity_index(ranges[i].entity_start, ranges[i].len);
    }
    if (p.inserted_chars > 0) {
      // Looked up after the deletion, since that may have changed the entity indexes.
      const std::size_t at =
          text.get_entity_index_for_text_insert(p.pos, dorv::internal::PosType::Unicode).first;
      // The slice runs from the old end of the buffer to the new one, which is exactly the text
      // just added.
      const std::size_t from = buffer.size();
      buffer.push_slice(dorv::bytes::view_of(p.inserted));
      text.insert_at_entity_index(at, buffer.slice(from, buffer.size()), {1, lamport, counter});
      lamport += static_cast<std::uint32_t>(p.inserted_chars);
      counter += static_cast<std::int32_t>(p.inserted_chars);
    }
  }
  return text.to_string() == trace.end_content;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file =
      argc > 1 ? argv[1] : std::string(TARNWICK_TRACES) + "/automerge-paper.json.gz";
  const auto trace = dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return 1;
  }
  SharedArena arena;
  const dorv::internal::Configure config;
  state::DocState doc(arena, config, peer_cell());
  // Name and type identify a root container. The opening round below registers the same pair in
  // its own arena to find this text again.
  const ContainerIdx text_idx =
      arena.register_container(ContainerID::new_root("text", ContainerType::text()));
  const ContainerIdx tree_idx =
      arena.register_container(ContainerID::new_root("tree", ContainerType::tree()));
  if (!type_trace((*doc.store().get_or_create_mut(text_idx))->as_richtext()->get_mut(), *trace)) {
    std::fprintf(stderr, "the text state does not end with the trace's end content\n");
    return 1;
  }
  // Nodes under random earlier nodes (a fifth at the top), each at a
  // position of its own.
  state::TreeState& tree = *(*doc.store().get_or_create_mut(tree_idx))->as_tree();
  // With a fixed seed, and braced lists evaluated from left to right, the same tree is built in
  // each run.
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i < kTreeNodes; ++i) {
    dorv::internal::TreeParentId parent = dorv::internal::TreeParentId::Root{};
    // The test on `i` comes first: node 0 has no earlier node, and `rng() % i` would divide by
    // zero. For the others the parent's counter is below `i`, so it already exists and no cycle
    // can arise.
    if (i > 0 && rng() % 5 != 0)
      parent = dorv::common::TreeID{1, static_cast<std::int32_t>(rng() % i)};
    const auto position = dorv::fractional_index::FractionalIndex::from_bytes(
        {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
    // Rises by one per node, so each move is later than those before it.
    const auto lamport = static_cast<std::uint32_t>(1'000'000 + i);
    if (!tree.mov({1, static_cast<std::int32_t>(i)}, parent,
                  {1, lamport, static_cast<std::int32_t>(i)}, position, true)) {
      std::fprintf(stderr, "a tree move was refused\n");
      return 1;
    }
  }
  // Taken from the original document as the figure the opened one has to match.
  const std::size_t chars = *doc.get_text_len(text_idx, dorv::internal::PosType::Unicode);

  dorv::bytes::BytesSlice image;
  // Mutable access to both containers is taken in each round, so that flush has them to encode
  // each time and not just in the first.
  const double flush_export = best_ms([&] {
    (void)doc.store().get_container_mut(text_idx);
    (void)doc.store().get_container_mut(tree_idx);
    // Flush comes before the export, as the image is written from the store's records. A failure
    // aborts, because a time for a partial image would mean nothing.
    if (!doc.store().inner().flush())
      std::abort();
    image = *doc.store().inner().kv().export_all();
  });
  std::printf("document: text of %s (%zu characters), tree of %zu nodes\n", file.c_str(), chars,
              kTreeNodes);
  std::printf("  %-40s %9.3f ms  %zu image bytes\n", "flush and export", flush_export,
              image.size());

  std::size_t opened_len = 0;
  // Arena and state are new in each round, so nothing decoded earlier is reused. Their destruction
  // at the end of the lambda is part of the time.
  const double open = best_ms([&] {
    SharedArena fresh;
    state::DocState read(fresh, dorv::internal::Configure(), peer_cell());
    if (!read.check_before_decode_snapshot() || !read.store().inner().decode(image))
      std::abort();
    read.init_with_states_and_version(dorv::internal::Frontiers());
    // An index belongs to the arena that gave it, so `text_idx` is not used here; the container is
    // registered by name in the new arena.
    const ContainerIdx t =
        fresh.register_container(ContainerID::new_root("text", ContainerType::text()));
    opened_len = *read.get_text_len(t, dorv::internal::PosType::Unicode);
    const auto value = read.store().get_value(t);
    sink = sink + (*value)->get<dorv::common::DorvStringValue>()->get().size();
  });
  // A fast time counts just when the opened text has the full length, so a difference ends the
  // benchmark with an error.
  if (opened_len != chars) {
    std::fprintf(stderr, "the opened text has %zu characters, not %zu\n", opened_len, chars);
    return 1;
  }
  std::printf("  %-40s %9.3f ms  (goal: under 1 ms)\n", "open, then the text's length and value",
              open);

  // Allocated once, outside the timing, and used again as the output of the LZ4 rounds.
  std::vector<std::uint8_t> copy(image.size());
  const double memcpy_ms = best_ms([&] {
    std::memcpy(copy.data(), image.data(), image.size());
    sink = sink + copy[image.size() / 2];
  });
  std::vector<std::uint8_t> frame(LZ4F_compressFrameBound(image.size(), nullptr));
  // The first size is an upper bound for the buffer; the compressor returns the real one, and the
  // frame is cut to it before it is read.
  frame.resize(LZ4F_compressFrame(frame.data(), frame.size(), image.data(), image.size(), nullptr));
  const double lz4_ms = best_ms([&] {
    LZ4F_dctx* dctx = nullptr;
    LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION);
    // Both sizes go in as capacities and come back as the bytes written and read, so they are set
    // anew in each round. The output holds the whole image, which lets one call decode the frame.
    std::size_t out_size = copy.size();
    std::size_t in_size = frame.size();
    LZ4F_decompress(dctx, copy.data(), &out_size, frame.data(), &in_size, nullptr);
    LZ4F_freeDecompressionContext(dctx);
    sink = sink + out_size;
  });
  std::printf("  %-40s %9.3f ms\n", "memcpy of the image", memcpy_ms);
  std::printf("  %-40s %9.3f ms  (%zu frame bytes)\n", "LZ4 decompression of the image", lz4_ms,
              frame.size());
  return 0;
}
