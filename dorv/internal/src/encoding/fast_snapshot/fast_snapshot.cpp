// Writing and reading the body of a FastSnapshot blob.
#include "dorv/internal/encoding/fast_snapshot.h"

#include <algorithm>
#include <limits>

#include "dorv/base/panic.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/shallow_snapshot.h"
#include "dorv/internal/history_cache/gc_root_store.h"
#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal::fast_snapshot {

using common::DorvEncodeError;
using common::DorvError;

namespace {

// Section lengths are stored in 32 bits, so the limit is the first length that no longer fits.
constexpr std::uint64_t kSectionLimit = std::uint64_t{1} << 32;

std::unexpected<DorvError> decode_error(const char* text) {
  return std::unexpected(DorvError(DorvError::DecodeError{text}));
}

// The lowest byte goes first: 300, which is 0x12C, is written as 2C 01 00 00. A length of 2^32 or
// more would lose its upper bits in the cast, so check_section_lengths has to have passed before.
void put_u32_le(std::vector<std::uint8_t>& out, std::size_t len) {
  const auto v = static_cast<std::uint32_t>(len);
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

void append(std::vector<std::uint8_t>& out, bytes::ByteView bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// The next `len` bytes of the body after `cursor` as a view into the body.
bytes::BytesSlice take(const bytes::BytesSlice& body, bytes::ByteView& cursor, std::uint32_t len) {
  // The place in the body follows from what is left: with a 20-byte body and 16 bytes left, `at`
  // is 4, and a `len` of 10 gives bytes 4..14 and leaves 6. The caller must have checked that
  // `len` bytes remain.
  const std::size_t at = body.size() - cursor.size();
  cursor = cursor.subspan(len);
  return body.slice(at, at + len);
}

}  // namespace

// A missing state counts as 1 because _encode_snapshot writes a one-byte marker in its place.
SectionLengths section_lengths(const Snapshot& snapshot) {
  return {snapshot.oplog_bytes.size(), snapshot.state_bytes ? snapshot.state_bytes->size() : 1,
          snapshot.shallow_root_state_bytes.size()};
}

std::expected<void, DorvEncodeError> check_section_lengths(const SectionLengths& lens) {
  if (lens.oplog >= kSectionLimit || lens.state >= kSectionLimit ||
      lens.shallow_root >= kSectionLimit) {
    return std::unexpected(DorvEncodeError::internal("snapshot length overflow"));
  }
  return {};
}

// Three sections in fixed order, history, state and shallow root, each after its own length;
// decode_snapshot reads them back in the same order. Lengths are not checked here.
void _encode_snapshot(const Snapshot& snapshot, std::vector<std::uint8_t>& out) {
  put_u32_le(out, snapshot.oplog_bytes.size());
  append(out, snapshot.oplog_bytes.bytes());
  if (snapshot.state_bytes) {
    put_u32_le(out, snapshot.state_bytes->size());
    append(out, snapshot.state_bytes->bytes());
  } else {
    put_u32_le(out, 1);
    out.push_back(kAbsentState);
  }
  put_u32_le(out, snapshot.shallow_root_state_bytes.size());
  append(out, snapshot.shallow_root_state_bytes.bytes());
}

// Builds the sections from the document's history and state. A document with a shallow-root store
// is handed to the shallow export instead; otherwise a detached document is moved to its latest
// version, its state is written, and it is moved back. No event may be pending on entry, since
// those made by the two moves are dropped at the end and earlier ones would go with them.
std::expected<Snapshot, DorvEncodeError> encode_snapshot_inner(DorvDocInner& doc) {
  if (!doc.drop_pending_events().empty()) {
    base::panic("assertion failed: doc.drop_pending_events().is_empty()");
  }
  const Frontiers shown = doc.state->lock()->frontiers();
  const bool detached = doc.detached.load(std::memory_order_acquire);
  Snapshot snapshot;
  Frontiers latest;
  std::optional<Frontiers> shallow_start;
  {
    // History is locked before state, and both locks are released at the end of the block, before
    // the document is exported or moved as a whole.
    auto oplog = doc.oplog->lock();
    auto state = doc.state->lock();
    if (state->store().shallow_root_store()) {
      shallow_start = oplog->dag().shallow_root_frontiers();
    } else {
      // An open transaction's operations are in the history but not
      // committed; a snapshot of them would carry half a change.
      if (state->is_in_txn()) {
        return std::unexpected(DorvEncodeError::from(DorvError(
            DorvError::TransactionError{"Cannot export while the doc is in a transaction"})));
      }
      const VersionVector vv = oplog->vv();
      latest = oplog->frontiers();
      auto history = oplog->change_store().encode_all(vv, latest);
      if (!history) {
        return std::unexpected(DorvEncodeError::from(history.error()));
      }
      snapshot.oplog_bytes = std::move(*history);
      if (oplog->dag().is_shallow()) {
        base::panic("a history with a shallow start has no shallow-root store");
      }
    }
  }
  if (shallow_start) {
    auto shallow = shallow_snapshot::export_shallow_snapshot_inner(doc, *shallow_start);
    if (!shallow) {
      return std::unexpected(std::move(shallow.error()));
    }
    return std::move(shallow->first);
  }
  // The loader takes the state section to be at the history's latest version, so a state showing
  // an older one cannot be written as it is.
  if (detached) {
    if (auto moved = doc._checkout_without_emitting(latest, false, false); !moved) {
      base::panic("checking a detached document out to its latest version for export failed: " +
                  moved.error().message());
    }
  }
  // A failure is kept here, not returned at once, so that a detached document is first put back to
  // the version it showed.
  std::expected<void, DorvEncodeError> written;
  {
    auto state = doc.state->lock();
    auto flushed = state->store().inner().flush();
    auto image = flushed ? state->store().inner().kv().export_all()
                         : std::expected<bytes::BytesSlice, DorvError>(
                               std::unexpected(std::move(flushed.error())));
    if (image) {
      snapshot.state_bytes = std::move(*image);
    } else {
      written = std::unexpected(DorvEncodeError::from(image.error()));
    }
  }
  if (detached) {
    if (auto back = doc._checkout_without_emitting(shown, false, false); !back) {
      base::panic("checking a detached document back out after export failed: " +
                  back.error().message());
    }
    doc.drop_pending_events();
  }
  if (!written) {
    return std::unexpected(std::move(written.error()));
  }
  return snapshot;
}

// Reads the lowest byte first and moves the cursor past the four bytes. Fewer than four left is an
// error that also uses up the rest.
std::expected<std::uint32_t, DorvError> read_u32_le(bytes::ByteView& cursor) {
  if (cursor.size() < 4) {
    cursor = cursor.subspan(cursor.size());
    return decode_error("decode_snapshot: unexpected end of snapshot bytes");
  }
  const std::uint32_t v = std::uint32_t{cursor[0]} | std::uint32_t{cursor[1]} << 8 |
                          std::uint32_t{cursor[2]} << 16 | std::uint32_t{cursor[3]} << 24;
  cursor = cursor.subspan(4);
  return v;
}

// Splits the body into its three sections as slices of it, comparing each length with the bytes
// left before slicing, then loads them. The document is not touched until the whole body has been
// split.
std::expected<void, DorvError> decode_snapshot(DorvDocInner& doc, bytes::BytesSlice body,
                                               const common::InternalString& origin) {
  bytes::ByteView cursor = body.bytes();
  Snapshot snapshot;
  const auto oplog_len = read_u32_le(cursor);
  if (!oplog_len) {
    return std::unexpected(oplog_len.error());
  }
  if (cursor.size() < *oplog_len) {
    return decode_error("decode_snapshot: invalid oplog bytes length");
  }
  snapshot.oplog_bytes = take(body, cursor, *oplog_len);
  const auto state_len = read_u32_le(cursor);
  if (!state_len) {
    return std::unexpected(state_len.error());
  }
  if (cursor.size() < *state_len) {
    return decode_error("decode_snapshot: invalid state bytes length");
  }
  bytes::BytesSlice state = take(body, cursor, *state_len);
  // Only a single byte equal to the marker means no state; a section of zero bytes is still a
  // present state.
  if (!(state.size() == 1 && state[0] == kAbsentState)) {
    snapshot.state_bytes = std::move(state);
  }
  const auto shallow_len = read_u32_le(cursor);
  if (!shallow_len) {
    return std::unexpected(shallow_len.error());
  }
  if (cursor.size() < *shallow_len) {
    return decode_error("decode_snapshot: invalid shallow root bytes length");
  }
  snapshot.shallow_root_state_bytes = take(body, cursor, *shallow_len);
  if (!cursor.empty()) {
    return decode_error("decode_snapshot: trailing bytes after snapshot");
  }
  return decode_snapshot_inner(std::move(snapshot), doc, origin);
}

namespace {

// Steps of the load that may fail after the history and state changed; the
// caller resets both on a failure. Answers the version the state shows.
std::expected<Frontiers, DorvError> load_history_and_state(Snapshot& snapshot, DorvDocInner& doc,
                                                           OpLog& oplog, state::DocState& state) {
  if (auto loaded = oplog.decode_change_store(snapshot.oplog_bytes); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  if (snapshot.shallow_root_state_bytes.empty()) {
    // A history cut at a shallow start cannot be shown without the states
    // at that start.
    if (oplog.dag().is_shallow()) {
      return std::unexpected(DorvError(DorvError::DecodeDataCorruptionError{}));
    }
    if (!snapshot.state_bytes) {
      // Nothing to load: the state is built from the whole history.
      return Frontiers();
    }
    if (auto decoded = state.store().inner().decode(*snapshot.state_bytes); !decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    return oplog.frontiers();
  }
  // With root states present, both images are read: the root states with the frontiers they belong
  // to, then the latest state. A missing state section is passed on as an empty slice.
  auto root_frontiers = state.store().decode_gc(snapshot.shallow_root_state_bytes,
                                                oplog.dag().shallow_root_frontiers(), doc.config);
  if (!root_frontiers) {
    return std::unexpected(std::move(root_frontiers.error()));
  }
  if (auto decoded = state.store().decode_state_by_two_bytes(
          snapshot.shallow_root_state_bytes, snapshot.state_bytes.value_or(bytes::BytesSlice()));
      !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  // The history cache gets its root store from the state's store, so this has to follow the
  // decoding above.
  oplog.history_cache().lock()->set_shallow_root_store(shallow_root_store_of(
      state.store().shallow_root_store(), doc.arena, doc.config, state.peer()->load()));
  if (snapshot.state_bytes) {
    return oplog.frontiers();
  }
  // Without a state section only the root version can be shown, so its frontiers are needed;
  // decode_snapshot_inner then goes on to the latest version.
  if (!*root_frontiers) {
    return std::unexpected(
        DorvError(DorvError::DecodeError{"decode_snapshot: shallow root frontiers are missing"}));
  }
  return std::move(**root_frontiers);
}

// For a failure after decode_snapshot_inner has released its locks; it takes both again. The
// checkpoint must date from before the load.
void reset_after_failed_load(DorvDocInner& doc, const ArenaCheckpoint& checkpoint) {
  // History before state, as everywhere.
  auto oplog = doc.oplog->lock();
  auto state = doc.state->lock();
  state->reset_to_empty_for_failed_snapshot_import();
  oplog->reset_to_empty_for_failed_snapshot_import(checkpoint);
}

}  // namespace

// Loads into an empty document, and resets it if a step fails after loading began. Without a state
// section, a second step outside the locks builds the latest state from the history.
std::expected<void, DorvError> decode_snapshot_inner(Snapshot snapshot, DorvDocInner& doc,
                                                     const common::InternalString& origin) {
  ArenaCheckpoint checkpoint;
  bool rebuild = false;
  {
    auto oplog = doc.oplog->lock();
    if (!oplog->vv().empty() || !doc.arena.can_import_snapshot()) {
      return decode_error("decode_snapshot: cannot import snapshot into a non-empty doc");
    }
    auto state = doc.state->lock();
    if (auto ready = state->check_before_decode_snapshot(); !ready) {
      return ready;
    }
    if (!state->frontiers().empty()) {
      return decode_error("decode_snapshot: app state frontiers must be empty before import");
    }
    if (!oplog->frontiers().empty()) {
      return decode_error("decode_snapshot: oplog frontiers must be empty before import");
    }
    // Taken before the load writes anything, so a reset can return the arena to this point.
    checkpoint = doc.arena.checkpoint_for_rollback();
    auto version = load_history_and_state(snapshot, doc, *oplog, *state);
    if (!version) {
      // Reset while both locks are held, so that no other holder of them sees a half-loaded
      // document.
      state->reset_to_empty_for_failed_snapshot_import();
      oplog->reset_to_empty_for_failed_snapshot_import(checkpoint);
      return std::unexpected(std::move(version.error()));
    }
    rebuild = !snapshot.state_bytes;
    state->init_with_states_and_version(std::move(*version));
  }
  if (!rebuild) {
    return {};
  }
  // At this point the state may be behind the history, which is what `detached` stands for; a
  // failed checkout clears the flag again along with the loaded data.
  doc.detached.store(true, std::memory_order_release);
  if (auto moved = doc.checkout_to_latest_for_import(origin); !moved) {
    doc.detached.store(false, std::memory_order_release);
    reset_after_failed_load(doc, checkpoint);
    return moved;
  }
  return {};
}

// Reads only the history section of a FastSnapshot body, for merging into an existing history; the
// sections after it are ignored.
std::expected<std::vector<Change>, DorvError> decode_oplog(const OpLog& oplog,
                                                           bytes::ByteView body) {
  bytes::ByteView cursor = body;
  if (cursor.size() < 4) {
    return decode_error("decode_oplog: missing length prefix");
  }
  const std::uint32_t len = *read_u32_le(cursor);
  if (cursor.size() < len) {
    return decode_error("decode_oplog: invalid oplog length");
  }
  auto changes = ChangeStore::decode_snapshot_for_updates(
      bytes::BytesSlice::from_bytes(cursor.first(len)), oplog.arena(), oplog.vv());
  if (!changes) {
    return changes;
  }
  // Lamport order puts a change after those it depends on; changes with equal Lamport times come
  // in no fixed order.
  std::sort(changes->begin(), changes->end(),
            [](const Change& a, const Change& b) { return a.lamport < b.lamport; });
  return changes;
}

}  // namespace dorv::internal::fast_snapshot
