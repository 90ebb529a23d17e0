// Local edits for document tests, made as a container handler makes them:
// through the transaction in the document's slot, with the hint a handler
// would give; and the history's changes read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorv/common/container_id.h"
#include "dorv/internal/dorv/doc.h"

namespace dorv::internal::test {

inline ContainerIdx root(const DorvDoc& doc, std::string_view name, common::ContainerType type) {
  return doc->arena.register_container(common::ContainerID::new_root(name, type));
}

// Applies one op to the transaction in the slot (which must hold one).
inline std::expected<void, common::DorvError> apply(const DorvDoc& doc, ContainerIdx container,
                                                    RawOpContent content, EventHint hint,
                                                    const DorvDoc* through = nullptr) {
  auto slot = doc->txn->lock();
  if (!slot->has_value()) {
    ADD_FAILURE() << "no open transaction";
    return {};
  }
  return (*slot)->apply_local_op(container, std::move(content), std::move(hint),
                                 (through ? *through : doc).inner());
}

inline std::uint32_t unicode_len(std::string_view text) {
  std::uint32_t n = 0;
  for (unsigned char c : text) {
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

inline std::expected<void, common::DorvError> insert_text(const DorvDoc& doc, ContainerIdx text,
                                                          std::uint32_t pos, std::string_view s) {
  const std::uint32_t n = unicode_len(s);
  return apply(doc, text, raw_op::ListOp(raw_op::Insert{raw_op::Text{std::string(s), n}, pos}),
               EventHint{EventHint::InsertText{{}, pos, n, n}});
}

inline std::expected<void, common::DorvError> map_set(const DorvDoc& doc, ContainerIdx map,
                                                      std::string key,
                                                      std::optional<common::DorvValue> value) {
  EventHint hint{EventHint::Map{common::InternalString(key), value}};
  return apply(doc, map, MapSet{common::InternalString(key), std::move(value)}, std::move(hint));
}

inline std::expected<void, common::DorvError> list_insert(const DorvDoc& doc, ContainerIdx list,
                                                          std::uint64_t pos,
                                                          std::vector<common::DorvValue> values) {
  const auto n = static_cast<std::uint32_t>(values.size());
  return apply(doc, list, raw_op::ListOp(raw_op::Insert{std::move(values), pos}),
               EventHint{EventHint::InsertList{static_cast<std::size_t>(pos), n}});
}

// Deletes `len` elements forward from `pos`; `first` is the id of the first
// deleted element.
inline std::expected<void, common::DorvError> list_delete(const DorvDoc& doc, ContainerIdx list,
                                                          common::ID first, std::int64_t pos,
                                                          std::int64_t len) {
  const DeleteSpan span{pos, len};
  return apply(doc, list, raw_op::ListOp(DeleteSpanWithId{first, span}),
               EventHint{EventHint::DeleteList{span}});
}

// Every change of the history, block by block.
inline std::vector<Change> changes_of(sync::DorvMutex<OpLog>& oplog) {
  std::vector<Change> out;
  oplog.lock()->change_store().visit_all_changes([&](const Change& c) { out.push_back(c); });
  return out;
}

inline std::vector<Change> changes_of(const DorvDoc& doc) {
  return changes_of(*doc->oplog);
}

// The peer's counter end in the history.
inline common::Counter counter_end(sync::DorvMutex<OpLog>& oplog, common::PeerID peer) {
  return oplog.lock()->vv().get(peer).value_or(0);
}

}  // namespace dorv::internal::test
