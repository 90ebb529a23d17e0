// What the import fuzz targets share: the blob as received, with its
// checksum made right so that mutations reach the body decoders (the
// header's own checks still see every other byte as given), a document with
// history built the same way every run, and the check that a refused import
// left the document as it was.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"
#include "dorv/internal/encoding/blob_header.h"

namespace dorv::fuzzing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes with_fixed_checksum(const std::uint8_t* data, std::size_t size) {
  Bytes blob(data, data + size);
  if (blob.size() < internal::encoding::kHeaderLen || blob[20] != 0) {
    return blob;
  }
  const bytes::ByteView covered = bytes::ByteView(blob).subspan(20);
  if (blob[21] == 3 || blob[21] == 4) {
    internal::encoding::fill_checksum(blob);
  } else if (blob[21] == 1 || blob[21] == 2) {
    const auto digest = internal::encoding::md5_digest(covered);
    std::copy(digest.begin(), digest.end(), blob.begin() + 4);
  }
  return blob;
}

// Applies one op in the open transaction and commits it; a refusal is a
// fault of the harness.
inline void commit_op(const internal::DorvDoc& doc, internal::ContainerIdx container,
                      internal::RawOpContent content, internal::EventHint hint) {
  {
    auto slot = doc->txn->lock();
    if (!slot->has_value() ||
        !(*slot)->apply_local_op(container, std::move(content), std::move(hint), doc.inner())) {
      std::abort();
    }
  }
  internal::CommitOutcome outcome = doc->commit_internal(internal::CommitOptions(), true);
  outcome.guard.reset();
  doc->renew_txn_if_auto_commit(std::move(outcome.next_options));
}

// A document of two peers with text, map and list edits, committed.
inline internal::DorvDoc doc_with_history() {
  using common::ContainerID;
  using common::ContainerType;
  using common::DorvValue;
  namespace raw_op = internal::raw_op;
  using internal::EventHint;
  internal::DorvDoc doc;
  doc->config.merge_interval()->store(-1);
  doc->start_auto_commit();
  const auto text =
      doc->arena.register_container(ContainerID::new_root("t", ContainerType::text()));
  const auto map = doc->arena.register_container(ContainerID::new_root("m", ContainerType::map()));
  const auto list =
      doc->arena.register_container(ContainerID::new_root("l", ContainerType::list()));
  for (const common::PeerID peer : {common::PeerID{1}, common::PeerID{2}}) {
    if (!doc->set_peer_id(peer)) {
      std::abort();
    }
    commit_op(doc, text, raw_op::ListOp(raw_op::Insert{raw_op::Text{"abc", 3}, 0}),
              EventHint{EventHint::InsertText{{}, 0, 3, 3}});
    commit_op(doc, map, internal::MapSet{common::InternalString("k"), DorvValue(std::int64_t{1})},
              EventHint{EventHint::Map{common::InternalString("k"), DorvValue(std::int64_t{1})}});
    commit_op(
        doc, list,
        raw_op::ListOp(raw_op::Insert{std::vector<DorvValue>{DorvValue("x"), DorvValue(2.0)}, 0}),
        EventHint{EventHint::InsertList{0, 2}});
  }
  return doc;
}

}  // namespace dorv::fuzzing
