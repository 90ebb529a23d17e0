// Changes read against a known version (only what is new is kept), the run
// of length-prefixed blocks an update carries, and the undoing of a failed
// import's block changes.
#include "dorv/common/leb128.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal {

using common::Counter;
using common::DorvError;

// Works on half-open counter ranges. With `known` at 5, a change covering 3..8 is cut by slice(2,
// 5) and starts at counter 5; one covering 1..5 ends at `known` and gives nothing; one starting at
// 5 or later comes back whole. A change without ops that starts below `known` is dropped as well.
std::optional<Change> trim_change_against(Change change, Counter known) {
  if (change.id.counter >= known) {
    return change;
  }
  if (change.ops.empty() || change.end_counter() <= known) {
    return std::nullopt;
  }
  return change.slice(static_cast<std::size_t>(known - change.id.counter),
                      static_cast<std::size_t>(change.atom_len()));
}

// Imports the image into a throwaway store, so this store's own blocks stay as they are, while the
// ops are parsed into the caller's arena. The result follows the order of the block map.
std::expected<std::vector<Change>, DorvError> ChangeStore::decode_snapshot_for_updates(
    bytes::BytesSlice image, const SharedArena& arena, const VersionVector& vv) {
  ChangeStore temporary = new_mem(arena, std::make_shared<std::atomic<std::int64_t>>(0));
  if (auto imported = temporary.import_all(std::move(image)); !imported) {
    return std::unexpected(std::move(imported.error()));
  }
  // The loop below walks `parsed_blocks` alone, so the blocks have to be in that map first; the
  // empty bounds leave the range open at both ends.
  temporary.ensure_block_loaded_in_range(std::nullopt, false, std::nullopt, false);
  std::vector<Change> out;
  SharedArena shared = arena;
  auto inner = temporary.inner_->lock();
  for (auto& [key, block] : inner->parsed_blocks) {
    // A block of the image that does not parse fails the whole read: its
    // changes would otherwise be missing without a word.
    if (auto parsed = ChangesBlock::ensure_changes(block, shared); !parsed) {
      return std::unexpected(std::move(parsed.error()));
    }
    for (const Change& change : *block->changes) {
      if (auto kept = trim_change_against(change, vv.get(change.id.peer).value_or(0))) {
        out.push_back(std::move(*kept));
      }
    }
  }
  return out;
}

std::expected<std::vector<Change>, DorvError> ChangeStore::decode_block_bytes(
    bytes::BytesSlice block, const SharedArena& arena, const VersionVector& vv) {
  SharedArena shared = arena;
  auto changes = ChangesBlockBytes(std::move(block)).parse(shared);
  // An error and an empty block go back as they are; front() below needs at least one change.
  if (!changes || changes->empty()) {
    return changes;
  }
  // Looked up once for the whole block, which relies on all changes of a block belonging to one
  // peer.
  const Counter known = vv.get(changes->front().id.peer).value_or(0);
  std::vector<Change> out;
  out.reserve(changes->size());
  for (Change& change : *changes) {
    if (auto kept = trim_change_against(std::move(change), known)) {
      out.push_back(std::move(*kept));
    }
  }
  return out;
}

void encode_blocks_in_store(ChangeStore store, const SharedArena& arena,
                            std::vector<std::uint8_t>& out) {
  store.encode_blocks_into(arena, out);
}

// Writes each block of the map as a LEB128 length followed by its bytes, so a 300-byte block is
// preceded by the two bytes AC 02. Although the method is const, to_bytes may swap a map entry for
// its encoded form and drop the parsed changes.
void ChangeStore::encode_blocks_into(const SharedArena& arena,
                                     std::vector<std::uint8_t>& out) const {
  auto inner = inner_->lock();
  for (auto& [key, block] : inner->parsed_blocks) {
    const ChangesBlockBytes encoded = ChangesBlock::to_bytes(block, arena);
    common::put_uleb128(out, encoded.bytes.size());
    out.insert(out.end(), encoded.bytes.begin(), encoded.bytes.end());
  }
}

// The blocks are dropped before the saved ones go in, because a saved block put back first could
// be dropped again. Each saved block replaces whatever its key holds now, as a copy of its own.
void ChangeStore::rollback_import(ChangeStoreRollback record) {
  drop_blocks_after(record.vv);
  auto inner = inner_->lock();
  for (auto& [key, block] : record.saved_blocks) {
    inner->parsed_blocks.insert_or_assign(key, std::make_shared<ChangesBlock>(*block));
  }
}

}  // namespace dorv::internal
