// Documents for the import and export tests: three root containers (text
// "t", map "m", list "l") edited through transactions, their values read
// back, and blobs imported and exported through the barrier.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "blob_edits.h"
#include "dorv/internal/encoding/decode_blob.h"
#include "dorv/internal/encoding/export_mode.h"

namespace dorv::internal::test {

using common::ContainerType;
using common::DorvValue;

// Builds documents, commits edits to them and moves blobs between them, so that tests can compare
// values, versions and raw bytes. Every document starts in new_doc, and edited_doc adds a fixed
// series of commits whose counters the tests rely on. The export and import helpers report an
// unexpected outcome to the running test and then return an empty value, so the caller carries on.
// sections_of and body_from are inverses: a test can take a snapshot's body apart, change one
// section and frame it again.
inline DorvDoc new_doc(common::PeerID peer) {
  DorvDoc doc;
  doc->config.merge_interval()->store(-1);
  doc->start_auto_commit();
  // Documents that exchange changes need different peers, since a change is identified by its peer
  // and counter.
  EXPECT_TRUE(doc->set_peer_id(peer));
  return doc;
}

// A root container's value; one the state has no entry for reads as empty.
inline DorvValue value_of(const DorvDoc& doc, std::string_view name, ContainerType type) {
  const ContainerIdx idx = root(doc, name, type);
  auto value = doc->state->lock()->store().get_value(idx);
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().message());
  // There are two layers: the read may fail, which the line above has reported, or succeed without
  // an entry. Both end in the type's default value.
  if (!value || !*value) {
    return type.default_value();
  }
  return **value;
}

// The three roots' values.
inline std::vector<DorvValue> values_of(const DorvDoc& doc) {
  return {value_of(doc, "t", ContainerType::text()), value_of(doc, "m", ContainerType::map()),
          value_of(doc, "l", ContainerType::list())};
}

inline void text_insert_commit(const DorvDoc& doc, std::uint32_t pos, std::string_view text) {
  // A failed ASSERT returns from this helper only: the commit is skipped, but the calling test
  // goes on.
  ASSERT_TRUE(insert_text(doc, root(doc, "t", ContainerType::text()), pos, text));
  commit(doc);
}

inline void map_set_commit(const DorvDoc& doc, std::string key, std::optional<DorvValue> value) {
  ASSERT_TRUE(map_set(doc, root(doc, "m", ContainerType::map()), std::move(key), std::move(value)));
  commit(doc);
}

inline void list_insert_commit(const DorvDoc& doc, std::uint64_t pos,
                               std::vector<DorvValue> values) {
  ASSERT_TRUE(list_insert(doc, root(doc, "l", ContainerType::list()), pos, std::move(values)));
  commit(doc);
}

// A document with a change on each root.
inline DorvDoc edited_doc(common::PeerID peer) {
  DorvDoc doc = new_doc(peer);
  // These are the counters 0 to 4, and the map write takes 5. Tests name A 4 as the version just
  // after "hello", so a change to the order or the lengths here shifts their targets.
  text_insert_commit(doc, 0, "hello");
  map_set_commit(doc, "k", DorvValue(std::int64_t{1}));
  list_insert_commit(doc, 0, {DorvValue("a"), DorvValue(2.5)});
  // Position 5 is the end of "hello", so the text becomes "hello world".
  text_insert_commit(doc, 5, " world");
  return doc;
}

inline Bytes export_of(const DorvDoc& doc, const encoding::ExportMode& mode) {
  auto blob = doc->export_blob(mode);
  EXPECT_TRUE(blob.has_value()) << (blob ? "" : blob.error().message());
  return blob.value_or(Bytes{});
}

inline Bytes snapshot_of(const DorvDoc& doc) {
  return export_of(doc, encoding::ExportMode::snapshot());
}

inline encoding::ImportStatus import_ok(const DorvDoc& doc, const Bytes& blob) {
  auto status = doc->import_with(blob, common::InternalString(""));
  EXPECT_TRUE(status.has_value()) << (status ? "" : status.error().message());
  return status.value_or(encoding::ImportStatus{});
}

inline std::string import_error(const DorvDoc& doc, const Bytes& blob) {
  auto status = doc->import_with(blob, common::InternalString(""));
  EXPECT_FALSE(status.has_value());
  // If the import was accepted by mistake there is no error to read; the empty string then fails
  // the caller's comparison too.
  return status ? std::string() : status.error().message();
}

// A snapshot's three sections; an absent state is none.
struct Sections {
  Bytes oplog;
  // Holds no value when the blob has the single byte 'E' in the state's place.
  std::optional<Bytes> state;
  Bytes shallow;
};

inline std::uint32_t read_len(const Bytes& body, std::size_t at) {
  // Little-endian: the bytes 5, 1, 0, 0 give 5 + 256 = 261. Each byte is widened to unsigned
  // before the shift, as a high top byte would not fit a signed int. The body must hold four bytes
  // from `at` on.
  return std::uint32_t{body[at]} | std::uint32_t{body[at + 1]} << 8 |
         std::uint32_t{body[at + 2]} << 16 | std::uint32_t{body[at + 3]} << 24;
}

// The sections of a snapshot blob, read by hand from the framing.
inline Sections sections_of(const Bytes& blob) {
  // The header takes 22 bytes, the last two of them for the mode.
  const Bytes body(blob.begin() + 22, blob.end());
  Sections s;
  std::size_t at = 0;
  // Each call reads one length and its section and moves `at` past both, so the calls below must
  // keep the order of the framing.
  const auto take = [&] {
    const std::uint32_t len = read_len(body, at);
    at += 4;
    Bytes out(body.begin() + at, body.begin() + at + len);
    at += len;
    return out;
  };
  s.oplog = take();
  Bytes state = take();
  if (!(state.size() == 1 && state[0] == 'E')) {
    s.state = std::move(state);
  }
  s.shallow = take();
  // The three sections must use up the body, with nothing left over.
  EXPECT_EQ(at, body.size());
  return s;
}

inline void put_len(Bytes& out, std::size_t len) {
  // Lowest byte first, as read_len expects: 300 becomes 0x2C, 1, 0, 0. The length must fit 32
  // bits, as higher bits are not written.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(len >> shift));
  }
}

inline Bytes body_from(const Sections& s) {
  Bytes body;
  put_len(body, s.oplog.size());
  body.insert(body.end(), s.oplog.begin(), s.oplog.end());
  // An absent state is written back as 'E' with length 1, not as an empty section, so unchanged
  // sections give the original body again.
  const Bytes state = s.state.value_or(Bytes{'E'});
  put_len(body, state.size());
  body.insert(body.end(), state.begin(), state.end());
  put_len(body, s.shallow.size());
  body.insert(body.end(), s.shallow.begin(), s.shallow.end());
  return body;
}

inline VersionVector vv_of(const DorvDoc& doc) {
  return doc->oplog->lock()->vv();
}

}  // namespace dorv::internal::test
