// A change store over a fresh arena with a text and a list root, and builders
// of changes whose text inserts are cut from one shared buffer (so
// neighbouring inserts continue each other and merge).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dorv/internal/oplog/change_store.h"

namespace dorv::internal::testing {

inline constexpr common::PeerID kPeer = 1;

struct StoreFixture {
  SharedArena arena;
  ContainerIdx text = arena.register_container(
      common::ContainerID::new_root("text", common::ContainerType::text()));
  ContainerIdx list = arena.register_container(
      common::ContainerID::new_root("list", common::ContainerType::list()));
  ContainerIdx other_text = arena.register_container(
      common::ContainerID::new_root("other", common::ContainerType::text()));
  std::shared_ptr<std::atomic<std::int64_t>> interval =
      std::make_shared<std::atomic<std::int64_t>>(1000);
  ChangeStore store = ChangeStore::new_mem(arena, interval);
  bytes::BytesSlice buffer =
      bytes::BytesSlice::from_bytes(bytes::view_of(std::string(30'000, 'x')));

  // A text insert of the buffer's bytes [from, from + len) at position from.
  Op text_insert(common::Counter counter, std::uint32_t from, std::uint32_t len,
                 std::optional<std::uint32_t> pos = std::nullopt) const {
    return Op(counter, text,
              InnerListOp(list_op::InsertText{buffer.slice(from, from + len), from, len,
                                              pos.value_or(from)}));
  }

  // A change of kPeer at `counter` (and lamport `counter`), depending on the
  // atom before it (none at 0), made of one text insert of `len` bytes.
  Change text_change(common::Counter counter, std::uint32_t len, std::int64_t timestamp = 0,
                     std::optional<std::uint32_t> pos = std::nullopt) const {
    Change c;
    c.id = {kPeer, counter};
    c.lamport = static_cast<common::Lamport>(counter);
    c.timestamp = timestamp;
    if (counter > 0) {
      c.deps = Frontiers(common::ID{kPeer, counter - 1});
    }
    c.ops.push(text_insert(counter, static_cast<std::uint32_t>(counter), len, pos));
    return c;
  }
};

}  // namespace dorv::internal::testing
