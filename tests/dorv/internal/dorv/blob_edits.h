// Helpers of the export and import tests: commits as the document makes
// them, blobs taken apart, and the history's changes in comparable form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "doc_edits.h"
#include "dorv/internal/encoding/blob_header.h"

namespace dorv::internal::test {

using Bytes = std::vector<std::uint8_t>;

// Commits the open transaction and, in auto-commit mode, opens the next.
inline void commit(const DorvDoc& doc) {
  CommitOutcome outcome = doc->commit_internal(CommitOptions(), true);
  outcome.guard.reset();
  doc->renew_txn_if_auto_commit(std::move(outcome.next_options));
}

// The body of a blob whose header checks out.
inline bytes::BytesSlice body_of(const Bytes& blob) {
  auto parsed = encoding::parse_header_and_body(blob, true);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  return parsed ? bytes::BytesSlice::from_bytes(parsed->body) : bytes::BytesSlice();
}

// A blob of the mode around the body, with its checksum.
inline Bytes blob_around(encoding::EncodeMode mode, const Bytes& body) {
  Bytes blob;
  encoding::write_header(blob, mode);
  blob.insert(blob.end(), body.begin(), body.end());
  encoding::fill_checksum(blob);
  return blob;
}

// A blob of an older mode around the body, with its MD5.
inline Bytes md5_blob(encoding::EncodeMode mode, const Bytes& body) {
  Bytes blob{'d', 'o', 'r', 'v'};
  blob.resize(20, 0);
  blob.push_back(0);
  blob.push_back(static_cast<std::uint8_t>(mode));
  blob.insert(blob.end(), body.begin(), body.end());
  const auto digest = encoding::md5_digest(bytes::ByteView(blob).subspan(20));
  std::copy(digest.begin(), digest.end(), blob.begin() + 4);
  return blob;
}

// A change as (peer, first counter, atoms, lamport, deps).
using ChangeKey = std::tuple<common::PeerID, common::Counter, common::Counter, common::Lamport,
                             std::vector<common::ID>>;

inline ChangeKey key_of(const Change& change) {
  return {change.id.peer, change.id.counter, change.atom_len(), change.lamport, change.deps.ids()};
}

inline std::vector<ChangeKey> keys_of(const std::vector<Change>& changes) {
  std::vector<ChangeKey> out;
  for (const Change& c : changes) {
    out.push_back(key_of(c));
  }
  return out;
}

// Edits the root text "t" of a document in auto-commit mode: `text` at the
// end, as one committed change.
inline void append_and_commit(const DorvDoc& doc, std::string_view text) {
  const ContainerIdx t = root(doc, "t", common::ContainerType::text());
  const auto len = doc->state->lock()->get_text_len(t, PosType::Unicode);
  ASSERT_TRUE(len.has_value());
  ASSERT_TRUE(insert_text(doc, t, static_cast<std::uint32_t>(*len), text));
  commit(doc);
}

}  // namespace dorv::internal::test
