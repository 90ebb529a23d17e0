// Snapshot bytes of the container states: encode and decode of
// - a list of 1,000,000 elements written by three peers in turns,
// - a map of 100,000 keys (a tenth of them deleted),
// - a movable list of 100,000 elements after 10% moves and 10% deletions,
// - the text state of an editing trace, typed as local edits (as the rich
//   text benchmark does; default: automerge-paper, the largest sequential
//   trace).
// Each line prints MB/s of snapshot bytes and bytes per element, beside two
// limits measured in the same run on the same bytes: the value part alone
// (the state's value written, or read back by decode_value) and a memcpy.
// Every figure is the best of five rounds.
//
//   dorv_states_bench [trace.json.gz]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../btree/editing_trace.h"
#include "dorv/internal/state/list_state.h"
#include "dorv/internal/state/map_state.h"
#include "dorv/internal/state/movable_list_state.h"
#include "dorv/internal/state/richtext_state.h"

namespace {

using dorv::common::DorvValue;
using dorv::common::IdFull;
using dorv::internal::ContainerIdx;
namespace state = dorv::internal::state;

constexpr int kRounds = 5;

template <typename F>
double best_seconds(F&& f) {
  // Starts above any real duration, so the first round always replaces it. The fastest round is
  // kept because disturbances from the rest of the machine can only add time.
  double best = 1e30;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(end - start).count());
  }
  return best;
}

void line(const char* what, std::size_t bytes, double seconds, std::size_t elements) {
  // A megabyte is 1e6 bytes here. For 2,000,000 bytes of 1,000,000 elements handled in 0.004 s,
  // the line shows 500.0 MB/s, 2.00 bytes/elem and 4.00 ms.
  std::printf("  %-34s %9.1f MB/s  %7.2f bytes/elem  (%.2f ms)\n", what,
              static_cast<double>(bytes) / seconds / 1e6,
              static_cast<double>(bytes) / static_cast<double>(elements), seconds * 1e3);
}

// Keeps a result from being optimised away.
volatile std::size_t sink = 0;

// Measures one state: its encode and decode, the value part alone both ways,
// and a memcpy of the bytes.
template <typename State, typename Decode, typename DecodeValue>
void measure(const char* name, const State& s, std::size_t elements, Decode decode,
             DecodeValue decode_value) {
  std::vector<std::uint8_t> bytes;
  // Encoded once outside the timing; both decoders and the memcpy then work on these same bytes.
  s.encode_snapshot_fast(bytes);
  std::printf("%s: %zu elements, %zu snapshot bytes\n", name, elements, bytes.size());
  const double encode = best_seconds([&] {
    // A new vector each round, so allocation and growth count towards the encode time, and
    // likewise for the value part below.
    std::vector<std::uint8_t> out;
    s.encode_snapshot_fast(out);
    sink = sink + out.size();
  });
  // The value part has its own size, which its written line uses for the rate and the bytes per
  // element.
  std::size_t value_bytes = 0;
  const double encode_value = best_seconds([&] {
    std::vector<std::uint8_t> out;
    s.get_value().write_to(out);
    value_bytes = out.size();
    sink = sink + out.size();
  });
  // The decoders return a size taken from their result, and adding it to sink keeps the decoding
  // from being optimised away.
  const double decode_state = best_seconds([&] { sink = sink + decode(bytes); });
  const double decode_value_only = best_seconds([&] { sink = sink + decode_value(bytes); });
  // Allocated before the timing starts, so the rounds measure the copy alone.
  std::vector<std::uint8_t> copy(bytes.size());
  const double copy_seconds = best_seconds([&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    // Reading one byte back makes the copy observable. It needs a snapshot that is not empty.
    sink = sink + copy[bytes.size() / 2];
  });
  line("encode", bytes.size(), encode, elements);
  line("value part alone, written", value_bytes, encode_value, elements);
  line("decode", bytes.size(), decode_state, elements);
  line("value part alone, read", bytes.size(), decode_value_only, elements);
  line("memcpy of the bytes", bytes.size(), copy_seconds, elements);
  std::printf("\n");
}

void bench_list() {
  const ContainerIdx idx = ContainerIdx::from_slot(1, dorv::common::ContainerType::list());
  state::ListState s(idx);
  std::mt19937_64 rng(1);
  constexpr std::size_t kLen = 1'000'000;
  // Each peer counts its own ids, while the lamport below is shared by all three. If peer 1000
  // types 10 values and peer 1002 then types 5, the second run starts at lamport 10 but at counter
  // 0.
  std::int32_t counters[3] = {0, 0, 0};
  std::uint32_t lamport = 0;
  // Runs of 1 to 64 values typed by one of three peers at a random place.
  while (s.len() < kLen) {
    const std::size_t peer = rng() % 3;
    // The last run is cut to what is missing, so the list ends with exactly kLen elements.
    const std::size_t n = std::min<std::size_t>(1 + rng() % 64, kLen - s.len());
    std::vector<DorvValue> values;
    for (std::size_t i = 0; i < n; ++i)
      values.emplace_back(static_cast<std::int64_t>(rng() % 100'000));
    // The position may equal the length, which appends. Landing anywhere else can split an earlier
    // run, so ids do not simply ascend along the list.
    s.insert_batch(s.len() == 0 ? 0 : rng() % (s.len() + 1), std::move(values),
                   IdFull{1000 + peer, lamport, counters[peer]});
    counters[peer] += static_cast<std::int32_t>(n);
    lamport += static_cast<std::uint32_t>(n);
  }
  measure(
      "list from three peers", s, kLen,
      [&](const std::vector<std::uint8_t>& b) {
        // decode_value yields the value and the bytes left after it, and decode_snapshot_fast
        // takes both. The two steps are timed together. The results are dereferenced unchecked, so
        // the callback must be given bytes from a valid list snapshot.
        auto v = state::ListState::decode_value(b);
        return state::ListState::decode_snapshot_fast(idx, v->first, v->second)->len();
      },
      [](const std::vector<std::uint8_t>& b) {
        return state::ListState::decode_value(b)->second.size();
      });
}

void bench_map() {
  const ContainerIdx idx = ContainerIdx::from_slot(2, dorv::common::ContainerType::map());
  state::MapState s(idx);
  std::mt19937_64 rng(2);
  constexpr std::size_t kKeys = 100'000;
  for (std::size_t i = 0; i < kKeys; ++i) {
    // Stays empty for a deleted key, which is still inserted with its lamport and peer. Of the
    // 100,000 keys, 10,000 are deleted, 30,000 hold strings and 60,000 hold integers.
    std::optional<DorvValue> value;
    if (i % 10 == 0) {
      // a deleted key
    } else if (i % 3 == 0) {
      value.emplace("value " + std::to_string(i));
    } else {
      value.emplace(static_cast<std::int64_t>(rng() % 1'000'000));
    }
    // Keys are made from random numbers, so they arrive in no sorted order, while the lamport
    // rises with every insertion.
    s.insert(dorv::common::InternalString("key-" + std::to_string(rng())),
             dorv::internal::MapValue{std::move(value), static_cast<std::uint32_t>(i), rng() % 8});
  }
  measure(
      "map of 100,000 keys", s, kKeys,
      [&](const std::vector<std::uint8_t>& b) {
        auto table = state::MapState::decode_value_as_btree_map(b);
        // decode_snapshot_fast takes the value as a DorvValue, so the decoded table is first
        // copied into a DorvMap with plain string keys. That copying is part of the decode time.
        dorv::common::DorvMap map;
        map.reserve(table->first.size());
        for (auto& [k, v] : table->first)
          map.emplace(std::string(k.as_str()), v);
        return state::MapState::decode_snapshot_fast(idx, DorvValue(std::move(map)), table->second)
            ->size();
      },
      [](const std::vector<std::uint8_t>& b) {
        return state::MapState::decode_value_as_btree_map(b)->first.size();
      });
}

void bench_movable_list() {
  const ContainerIdx idx = ContainerIdx::from_slot(3, dorv::common::ContainerType::movable_list());
  state::MovableListState s(idx);
  constexpr std::size_t kLen = 100'000;
  std::mt19937_64 rng(3);
  std::uint32_t lamport = 0;
  std::int32_t counter = 0;
  // Applies one local operation of peer 5 at the current counter and lamport, then moves both on.
  // atoms must match what the content uses up: 100 for a batch of 100 values, 1 for a single
  // deletion.
  auto local = [&](dorv::internal::raw_op::ListOp content, std::uint32_t atoms) {
    const dorv::internal::RawOp raw{{5, counter}, lamport, idx, std::move(content)};
    // The Op carries only a default MapSet; the list content itself travels in raw.
    s.apply_local_op(raw, dorv::internal::Op(counter, idx, dorv::internal::MapSet{}));
    counter += static_cast<std::int32_t>(atoms);
    lamport += atoms;
  };
  // Fills the list with 1,000 batches of 100 values. i is also the length so far, so every batch
  // is appended.
  for (std::size_t i = 0; i < kLen; i += 100) {
    std::vector<DorvValue> values;
    for (std::size_t k = 0; k < 100; ++k)
      values.emplace_back(static_cast<std::int64_t>(rng() % 100'000));
    local(dorv::internal::raw_op::Insert{std::move(values), i}, 100);
  }
  // 10% moves, whose old slots stay dead as a remote move leaves them, and
  // 10% deletions.
  std::vector<dorv::common::IdLp> visible;
  // Collects the elements that list items point at, skipping items with no element. It has to run
  // before the moves, which choose their elements from this list.
  s.inner().for_each_item([&](const state::ListItem& it) {
    if (it.pointed_by)
      visible.push_back(it.pointed_by->to_idlp());
  });
  // A move has two halves that are applied as one diff: elements says which slot an element now
  // belongs to, and list puts the new slots into the sequence.
  dorv::internal::MovableListInnerDelta moves;
  std::vector<IdFull> slots;
  for (std::size_t i = 0; i < kLen / 10; ++i) {
    // The slots belong to peer 9, which has made nothing else here. Their lamports start at
    // 1,000,000, above the 0 to 99,999 used by the insertions, so the moves are the later writes.
    const IdFull slot{9, 1'000'000 + static_cast<std::uint32_t>(i), static_cast<std::int32_t>(i)};
    slots.push_back(slot);
    // Ties the element to its new slot by the slot's peer and lamport, which must therefore be the
    // same pair that goes into slots.
    moves.elements.emplace(*dorv::common::CompactIdLp::try_from(visible[rng() % visible.size()]),
                           dorv::internal::ElementDelta{dorv::common::IdLp{slot.peer, slot.lamport},
                                                        DorvValue(), std::nullopt});
  }
  // Skips the first half of the list, 50,000 of the 100,000 items, so that all new slots are
  // inserted together in the middle.
  moves.list.push(
      dorv::internal::DeltaItem<dorv::internal::IdFullVec>::retain(s.inner().op_len() / 2));
  moves.list.push(dorv::internal::DeltaItem<dorv::internal::IdFullVec>::insert(slots));
  s.apply_diff(
      dorv::internal::InternalDiff(std::move(moves)),
      state::StateDiffContext{dorv::internal::SharedArena(), dorv::internal::DiffMode::import});
  // Runs after the moves, so deletions can hit moved elements as well as those still in place. The
  // length is read again for every draw, which keeps the position valid as the list changes.
  for (std::size_t i = 0; i < kLen / 10; ++i) {
    const auto pos = static_cast<std::int64_t>(rng() % s.inner().op_len());
    local(dorv::internal::DeleteSpanWithId{{5, 0}, {pos, 1}}, 1);
  }
  // The element count is read from the state, because after the deletions it is no longer kLen.
  measure(
      "movable list after moves and deletions", s, s.inner().op_len(),
      [&](const std::vector<std::uint8_t>& b) {
        auto v = state::MovableListState::decode_value(b);
        return state::MovableListState::decode_snapshot_fast(idx, v->first, v->second)
            ->inner()
            .op_len();
      },
      [](const std::vector<std::uint8_t>& b) {
        return state::MovableListState::decode_value(b)->second.size();
      });
}

bool bench_text(const std::string& file) {
  const auto trace = dorv::btree::bench::read_editing_trace(file);
  if (!trace) {
    std::fprintf(stderr, "%s\n", trace.error().c_str());
    return false;
  }
  const ContainerIdx idx = ContainerIdx::from_slot(4, dorv::common::ContainerType::text());
  const dorv::internal::Configure config;
  state::RichtextState s(idx, config.text_style_config());
  // The edits go straight into the rich text inside s, so the snapshots measured below contain
  // them.
  dorv::internal::RichtextState& text = s.get_mut();
  dorv::bytes::AppendOnlyBytes buffer;
  std::uint32_t lamport = 0;
  std::int32_t counter = 0;
  for (const auto& p : trace->patches) {
    if (p.deleted > 0) {
      const auto ranges =
          text.get_text_entity_ranges(p.pos, p.deleted, dorv::internal::PosType::Unicode);
      // From the last range to the first, so that draining one does not shift the indexes of those
      // still to go.
      for (std::size_t i = ranges.size(); i-- > 0;)
        text.drain_by_entity_index(ranges[i].entity_start, ranges[i].len);
    }
    if (p.inserted_chars > 0) {
      const std::size_t at =
          text.get_entity_index_for_text_insert(p.pos, dorv::internal::PosType::Unicode).first;
      const std::size_t from = buffer.size();
      buffer.push_slice(dorv::bytes::view_of(p.inserted));
      // The id is that of the first character inserted; lamport and counter then advance by the
      // number of characters, not bytes.
      text.insert_at_entity_index(at, buffer.slice(from, buffer.size()), {1, lamport, counter});
      lamport += static_cast<std::uint32_t>(p.inserted_chars);
      counter += static_cast<std::int32_t>(p.inserted_chars);
    }
  }
  // Checked before anything is measured, so no figures are printed for a text that was replayed
  // wrongly.
  if (text.to_string() != trace->end_content) {
    std::fprintf(stderr, "the text state does not end with the trace's end content\n");
    return false;
  }
  std::size_t chunks = 0;
  text.iter([&chunks](const dorv::internal::RichtextStateChunk&) { ++chunks; });
  const state::StateDecodeContext ctx{config, 1};
  std::printf("text of %s (%zu chunks)\n", file.c_str(), chunks);
  // Elements are Unicode characters here, not chunks, so bytes per element reads as snapshot bytes
  // per character of the final text.
  measure(
      "text state", s, text.len_unicode(),
      [&](const std::vector<std::uint8_t>& b) {
        auto v = state::RichtextState::decode_value(b);
        return state::RichtextState::decode_snapshot_fast(idx, v->first, v->second, ctx)
            ->len_entity();
      },
      [](const std::vector<std::uint8_t>& b) {
        return state::RichtextState::decode_value(b)->second.size();
      });
  // Encoded again because measure keeps its bytes to itself.
  std::vector<std::uint8_t> bytes;
  s.encode_snapshot_fast(bytes);
  // The decode above asks the decoded state for its length directly. This one goes through get_mut
  // first, so the work that call does on a freshly decoded state is timed too.
  const double build = best_seconds([&] {
    auto v = state::RichtextState::decode_value(bytes);
    auto d = state::RichtextState::decode_snapshot_fast(idx, v->first, v->second, ctx);
    sink = sink + d->get_mut().len_entity();
  });
  line("decode and build the tree", bytes.size(), build, text.len_unicode());
  std::printf("\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench_list();
  bench_map();
  bench_movable_list();
  const std::string trace =
      argc > 1 ? argv[1] : std::string(TARNWICK_TRACES) + "/automerge-paper.json.gz";
  // Only the text benchmark reports failure, for a trace that cannot be read or a replay that ends
  // differently. It runs last, so the other three have printed their figures by then.
  return bench_text(trace) ? 0 : 1;
}
