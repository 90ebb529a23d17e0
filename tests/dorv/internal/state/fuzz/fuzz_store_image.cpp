// Fuzzes a document state read from store images. The input is a list of
// entries, each a key and a record (a byte of length and the key, two bytes
// of length little-endian and the record); a first byte picks how they are
// taken: as a state image (decode), as a shallow root's image under a state
// image of the second half of the entries (decode_gc, then decode_twice).
// Whatever the records, the walk over alive containers, every value, every
// text length, every deletion and existence question answers or errs, and
// never stops; a walk that succeeds leaves states that flush and export.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dorv/internal/state/doc_state.h"

using dorv::bytes::BytesSlice;
using dorv::common::ContainerID;
using dorv::internal::ArenaContainers;
using dorv::internal::Configure;
using dorv::internal::ContainerIdx;
using dorv::internal::Frontiers;
using dorv::internal::KvWrapper;
using dorv::internal::PosType;
using dorv::internal::SharedArena;
using dorv::internal::state::DocState;

namespace {

struct Entry {
  BytesSlice key;
  BytesSlice value;
};

std::vector<Entry> entries_of(const std::uint8_t* data, std::size_t size) {
  std::vector<Entry> out;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t key_len = data[at++];
    if (key_len == 0 || at + key_len + 2 > size)
      break;
    const BytesSlice key = BytesSlice::from_bytes({data + at, key_len});
    at += key_len;
    std::size_t value_len = data[at] | std::size_t{data[at + 1]} << 8;
    at += 2;
    value_len = std::min(value_len, size - at);
    out.push_back({key, BytesSlice::from_bytes({data + at, value_len})});
    at += value_len;
  }
  return out;
}

BytesSlice image_of(const std::vector<Entry>& entries, std::size_t from, std::size_t to) {
  KvWrapper kv = KvWrapper::new_mem();
  for (std::size_t i = from; i < to; ++i) {
    if (!kv.insert(entries[i].key.bytes(), entries[i].value))
      return {};
  }
  auto image = kv.export_all();
  if (!image)
    std::abort();
  return *image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::vector<Entry> entries = entries_of(data + 1, size - 1);
  SharedArena arena;
  const Configure config;
  DocState state(arena, config, std::make_shared<std::atomic<dorv::common::PeerID>>(1));
  if (!state.check_before_decode_snapshot())
    std::abort();
  if (data[0] % 2 == 0) {
    const auto decoded = state.store().inner().decode(image_of(entries, 0, entries.size()));
    if (!decoded)
      return 0;
  } else {
    const std::size_t half = entries.size() / 2;
    const auto shallow = image_of(entries, 0, half);
    const auto gc = state.store().decode_gc(shallow, Frontiers(), config);
    if (!gc)
      return 0;
    if (!state.store().decode_state_by_two_bytes(shallow, image_of(entries, half, entries.size())))
      return 0;
  }
  state.init_with_states_and_version(Frontiers());
  const auto alive = state.ensure_all_alive_containers();
  const std::size_t n = arena.with_containers([](const ArenaContainers& t) { return t.size(); });
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    const std::optional<ContainerID> id =
        arena.with_containers([&](const ArenaContainers& t) -> std::optional<ContainerID> {
          const auto* found = t.get_container_id(ContainerIdx::from_raw(slot));
          return found ? std::optional<ContainerID>(*found) : std::nullopt;
        });
    if (!id)
      std::abort();
    const ContainerIdx idx = *arena.id_to_idx(*id);
    (void)state.store().get_value(idx);
    if (idx.kind() == dorv::common::ContainerType::text()) {
      (void)state.get_text_len(idx, PosType::Utf16);
      (void)state.get_text_len(idx, PosType::Entity);
    }
    (void)state.is_deleted(idx);
    (void)state.does_container_exist(*id);
    (void)state.get_reachable(*id);
  }
  if (alive && state.store().inner().flush())
    (void)state.store().inner().kv().export_all();
  return 0;
}
