// The steps the trimmed and at-version exports share: moving the state
// without events, the key sets of the states a reader needs, the copies of
// the state store and their reduction to an image. Each step that reads the
// state takes its lock for its own duration only.
#pragma once

#include <expected>

#include "dorv/bytes/bytes.h"
#include "dorv/common/error.h"
#include "dorv/internal/encoding/fast_snapshot.h"
#include "dorv/internal/state/doc_state.h"
#include "dorv/internal/utils/kv_wrapper.h"
#include "dorv/internal/version/frontiers.h"
#include "dorv/internal/version/version_vector.h"

namespace dorv::internal {
struct DorvDocInner;
}  // namespace dorv::internal

namespace dorv::internal::shallow_snapshot {

template <typename T>
using EncodeResult = std::expected<T, common::DorvEncodeError>;

// The DorvError converted the way every export converts it.
std::unexpected<common::DorvEncodeError> encode_error(const common::DorvError& error);

// The start's version vector with each start identifier's peer set to that
// identifier's counter, so the start's own operations travel in the history.
VersionVector adjusted_start_vv(VersionVector start_vv, const Frontiers& start);

// Moves the state to `frontiers` by the document's checkout, its error in
// the export's form; the events it records wait for the export to drop them.
EncodeResult<void> checkout_quietly(DorvDocInner& doc, const Frontiers& frontiers);

// The byte-form ids of every container alive in the state now;
// UnknownContainer when one is of a kind this engine does not know.
EncodeResult<KeySet> live_container_keys(state::DocState& state);

// Adds every container the state store holds (all of them loaded first),
// except a container created by an operation of `start` itself.
EncodeResult<void> add_stored_container_keys(state::DocState& state, const Frontiers& start,
                                             KeySet& keys);

// A copy of the state store with every changed state written back.
EncodeResult<KvWrapper> flushed_copy(state::DocState& state);

// The containers alive in a state and a flushed copy of its store, read
// under one lock.
struct StateCopy {
  KeySet keys;
  KvWrapper store;
};
EncodeResult<StateCopy> copy_state(state::DocState& state);

// Moves the state to `frontiers` without events and copies it there.
EncodeResult<StateCopy> copy_state_at(DorvDocInner& doc, const Frontiers& frontiers);

// The image of `target` without the entries `root` holds with equal values,
// reduced to `keys`.
EncodeResult<bytes::BytesSlice> delta_image(KvWrapper target, const KvWrapper& root,
                                            const KeySet& keys);

// The image of `root` reduced to `keys`, with "fr" holding `start`.
EncodeResult<bytes::BytesSlice> root_image(KvWrapper root, const KeySet& keys,
                                           const Frontiers& start);

// Appends the body; a section of 2^32 bytes or more is refused as the full
// snapshot refuses it.
EncodeResult<void> append_body(const fast_snapshot::Snapshot& snapshot,
                               std::vector<std::uint8_t>& out);

}  // namespace dorv::internal::shallow_snapshot
